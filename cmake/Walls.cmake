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

# An include that climbs out of its folder ("../sync/x.h") reaches past every
# wall, so the build fails on one: cmake/CheckRelativeIncludes.cmake reads the
# sources of core/, ui/ and app/ whenever one of them changes, before any of
# the targets given compiles.
function(pellary_check_relative_includes)
  set(patterns)
  foreach(folder core ui app)
    foreach(extension h hpp cpp c)
      list(APPEND patterns ${PROJECT_SOURCE_DIR}/${folder}/*.${extension})
    endforeach()
  endforeach()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${patterns})
  set(stamp ${PROJECT_BINARY_DIR}/relative-includes.checked)
  set(script ${PROJECT_SOURCE_DIR}/cmake/CheckRelativeIncludes.cmake)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DSTAMP=${stamp} -P ${script}
    DEPENDS ${sources} ${script}
    COMMENT "Checking that no include climbs out of its folder"
    VERBATIM)
  add_custom_target(pellary_relative_includes ALL DEPENDS ${stamp})
  foreach(target IN LISTS ARGN)
    add_dependencies(${target} pellary_relative_includes)
  endforeach()
endfunction()
