# The walls between the rooms of the tree. A target sees a folder only through
# a view of its own in the build tree: a folder holding links to the folders it
# may use, each at its path from the top, so that an include reads the same
# everywhere ("app/shell/tray/shell_tray.h") and a folder out of reach is not
# found. core/CMakeLists.txt does the same for the core's modules.

# Adds to `target`'s include path (`scope`: PUBLIC or PRIVATE) the view `name`
# of the source folders given after it, relative to the top.
function(pellary_include_view target scope name)
  set(root ${PROJECT_BINARY_DIR}/include-views/${name})
  foreach(path IN LISTS ARGN)
    get_filename_component(parent ${root}/${path} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${path} ${root}/${path} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${root})
  set_property(GLOBAL APPEND PROPERTY PELLARY_WALLED_TARGETS ${target})
endfunction()
