# Read by cpack (cmake/Packaging.cmake): the package's dependencies that
# dpkg-shlibdeps cannot see.
#
# QML modules are loaded by name at run time, so no binary links them: the
# modules are those the program's QML files import, followed through each
# module's qmldir (import, default import, depends: what Qt loads with it; an
# optional import is a style not used here) and the imports of the QML files
# the module ships (one control may need a module that the others do not:
# counted all the same), and each module's package is the one that owns its
# qmldir. Debian splits them one module a package, none depending on another.
#
# Programs and services it needs at run time, listed by hand since nothing
# can derive them: libcurl, loaded (not linked) when sync first reaches its
# server; gio (libglib2.0-bin), which opens other programs' desktop entries;
# a session bus, which carries the single-instance name, links and commands;
# and a Secret Service, without which Pellary keeps no key.
set(pellary_runtime_depends
  "libcurl4 (>= 7.85)"
  "libglib2.0-bin"
  "default-dbus-session-bus | dbus-session-bus"
  "gnome-keyring | org.freedesktop.secrets")

if(NOT CPACK_GENERATOR STREQUAL "DEB")
  return()
endif()

function(pellary_qml_imports_of_file file out)
  file(STRINGS ${file} lines REGEX "^[ \t]*import[ \t]+[A-Za-z]")
  set(imports)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*import[ \t]+([A-Za-z][A-Za-z0-9_.]*).*" "\\1" module "${line}")
    list(APPEND imports ${module})
  endforeach()
  set(${out} ${imports} PARENT_SCOPE)
endfunction()

set(pending)
foreach(dir IN LISTS CPACK_PELLARY_QML_SOURCES)
  file(GLOB_RECURSE qml_files ${dir}/*.qml)
  foreach(file IN LISTS qml_files)
    pellary_qml_imports_of_file(${file} imports)
    list(APPEND pending ${imports})
  endforeach()
endforeach()
list(FILTER pending EXCLUDE REGEX "^Pellary(\\.|$)")
# No style is set, so Qt Quick Controls draws with Fusion, its style for the
# Linux desktop, which its qmldir lists only as an optional import.
list(APPEND pending QtQuick.Controls.Fusion)
list(REMOVE_DUPLICATES pending)
if(NOT pending)
  message(FATAL_ERROR "No QML imports were found below ${CPACK_PELLARY_QML_SOURCES}")
endif()

set(seen)
set(qmldirs)
# Imported by the QML files a module ships, rather than by the program or a qmldir.
set(by_controls)
while(pending)
  list(POP_FRONT pending module)
  list(FIND seen ${module} known)
  if(NOT known EQUAL -1)
    continue()
  endif()
  list(APPEND seen ${module})
  string(REPLACE "." "/" module_path ${module})
  set(module_dir "${CPACK_PELLARY_QT_QML_DIR}/${module_path}")
  if(NOT EXISTS "${module_dir}/qmldir")
    # A control the program never uses imports it: the program runs here
    # without it, in its tests.
    list(FIND by_controls ${module} by_a_control)
    if(NOT by_a_control EQUAL -1)
      message(STATUS "Not installed here, so not needed: ${module}")
      continue()
    endif()
    message(FATAL_ERROR "The QML module ${module} is imported but not installed (no ${module_dir}/qmldir)")
  endif()
  list(APPEND qmldirs "${module_dir}/qmldir")
  file(STRINGS "${module_dir}/qmldir" lines REGEX "^(import|default import|depends)[ \t]")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^(import|default import|depends)[ \t]+([A-Za-z0-9_.]+).*" "\\2" next "${line}")
    list(APPEND pending ${next})
  endforeach()
  file(GLOB module_qml_files "${module_dir}/*.qml")
  foreach(file IN LISTS module_qml_files)
    pellary_qml_imports_of_file(${file} imports)
    list(APPEND pending ${imports})
    list(APPEND by_controls ${imports})
  endforeach()
endwhile()

execute_process(COMMAND dpkg-query --search ${qmldirs} OUTPUT_VARIABLE owners RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "dpkg-query could not name the packages of the QML modules: ${qmldirs}")
endif()
string(REGEX MATCHALL "[^\n]+" owner_lines "${owners}")
set(qml_packages)
foreach(line IN LISTS owner_lines)
  string(REGEX REPLACE ":.*" "" package "${line}")
  list(APPEND qml_packages ${package})
endforeach()
list(REMOVE_DUPLICATES qml_packages)
list(SORT qml_packages)

set(depends ${qml_packages} ${pellary_runtime_depends})
list(JOIN depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
message(STATUS "Dependencies beside the linked libraries: ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
