# Runs cmake/CheckRelativeIncludes.cmake over small trees of its own in
# WORK_DIR: a tree whose includes all start at the top passes and touches its
# stamp; each way of climbing out of a folder, added to it, fails and names
# the file and the line.
set(script ${SOURCE_DIR}/cmake/CheckRelativeIncludes.cmake)

# path | line, the includes every tree holds (and a comment that mentions one)
set(clean
  "core/sync/tabrel_sync_coordinator.cpp|#include \"core/sync/tabrel_sync_coordinator.h\""
  "core/search/search_engine.h|#include <string_view>"
  "app/runtime/wayland/wayland_clipboard.cpp|#include \"wlr-data-control-unstable-v1-client-protocol.h\""
  "ui/search/tabrel_entry_texts.cpp|// was #include \"../foundation/qt_text.h\" once")
# path | line, one climbing include each
set(climbing
  "core/search/search_engine.cpp|#include \"../sync/tabrel_sync_coordinator.h\""
  "ui/search/clip_display_text.h|#include \"../../app/shell/launch/pellary_app_delegate.h\""
  "app/shell/tray/shell_tray.cpp|  #  include \"app/shell/tray/../launch/shell_hotkeys.h\""
  "app/runtime/tabrel_runtime.cpp|#include <../ui/foundation/qt_text.h>")

function(write_tree root)
  file(REMOVE_RECURSE ${root})
  foreach(row IN LISTS ARGN)
    string(FIND "${row}" "|" bar)
    string(SUBSTRING "${row}" 0 ${bar} path)
    math(EXPR start "${bar} + 1")
    string(SUBSTRING "${row}" ${start} -1 line)
    file(APPEND ${root}/${path} "${line}\nint x = 0;\n")
  endforeach()
endfunction()

function(check root)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DSTAMP=${root}/checked -P ${script}
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(result ${result} PARENT_SCOPE)
  set(output "${output}" PARENT_SCOPE)
endfunction()

write_tree(${WORK_DIR}/clean ${clean})
check(${WORK_DIR}/clean)
if(NOT result EQUAL 0 OR NOT EXISTS ${WORK_DIR}/clean/checked)
  message(FATAL_ERROR "a tree without a climbing include was refused:\n${output}")
endif()

set(case 0)
foreach(row IN LISTS climbing)
  math(EXPR case "${case} + 1")
  set(root ${WORK_DIR}/climbing-${case})
  write_tree(${root} ${clean} "${row}")
  check(${root})
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} path)
  if(result EQUAL 0 OR EXISTS ${root}/checked)
    message(FATAL_ERROR "${path}: a climbing include passed the check")
  endif()
  string(FIND "${output}" "${path}: " named)
  if(named EQUAL -1 OR NOT output MATCHES "climbs out of its folder")
    message(FATAL_ERROR "${path}: the check failed without naming the file:\n${output}")
  endif()
  foreach(clean_row IN LISTS clean)
    string(FIND "${clean_row}" "|" bar)
    string(SUBSTRING "${clean_row}" 0 ${bar} clean_path)
    string(FIND "${output}" "${clean_path}: " wrongly)
    if(NOT wrongly EQUAL -1)
      message(FATAL_ERROR "${clean_path}: named although none of its includes climbs:\n${output}")
    endif()
  endforeach()
endforeach()
