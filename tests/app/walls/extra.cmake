# The walls of the application's rooms. Each probe is compiled with one room's
# include paths: a room's own probe includes a header that the room may use and
# must compile; each crossing includes a header of a room it must not reach and
# must fail because that header cannot be found. One test builds them all.
if(TARGET PellaryShell)
  # room | its target | a header it may include
  set(wall_rooms
    "ui|PellaryUI|ui/search/tabrel_search_view_model.h"
    "runtime|PellaryRuntime|app/runtime/tabrel_runtime.h"
    "tray|PellaryShell_tray|app/shell/foundation/shell_runtime.h"
    "foundation|PellaryShell_foundation|app/runtime/tabrel_runtime.h")
  # room | a header out of its reach
  set(wall_crossings
    "ui|app/shell/foundation/shell_runtime.h"
    "ui|app/shell/tray/tray_menu_model.h"
    "runtime|app/shell/foundation/shell_runtime.h"
    "runtime|ui/foundation/qt_text.h"
    "tray|app/shell/launch/pellary_app_delegate.h"
    "foundation|app/shell/windows/shell_windows.h")

  set(probe_dir ${CMAKE_CURRENT_BINARY_DIR}/app-wall-probes)
  set(permitted_targets)
  set(crossing_rows)
  foreach(row IN LISTS wall_rooms)
    string(REPLACE "|" ";" fields ${row})
    list(GET fields 0 room)
    list(GET fields 1 room_target)
    list(GET fields 2 header)
    set(room_target_${room} ${room_target})
    file(CONFIGURE OUTPUT ${probe_dir}/${room}_permitted.cpp CONTENT "#include \"${header}\"\n")
    add_library(app_wall_${room}_permitted OBJECT EXCLUDE_FROM_ALL ${probe_dir}/${room}_permitted.cpp)
    target_link_libraries(app_wall_${room}_permitted PRIVATE ${room_target})
    list(APPEND permitted_targets app_wall_${room}_permitted)
  endforeach()
  set(index 0)
  foreach(row IN LISTS wall_crossings)
    string(REPLACE "|" ";" fields ${row})
    list(GET fields 0 room)
    list(GET fields 1 header)
    math(EXPR index "${index} + 1")
    set(probe app_wall_${room}_crossing_${index})
    file(CONFIGURE OUTPUT ${probe_dir}/${probe}.cpp CONTENT "#include \"${header}\"\n")
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${probe_dir}/${probe}.cpp)
    target_link_libraries(${probe} PRIVATE ${room_target_${room}})
    list(APPEND crossing_rows "${probe}|${room}|${header}")
  endforeach()

  set(probe_list ${probe_dir}/probes.cmake)
  file(CONFIGURE OUTPUT ${probe_list} CONTENT "set(permitted_targets \"${permitted_targets}\")
set(crossing_rows \"${crossing_rows}\")
")
  add_test(NAME app_walls_room_include_walls
           COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DPROBES=${probe_list}
                   -P ${CMAKE_CURRENT_LIST_DIR}/check_walls.cmake)
  set_tests_properties(app_walls_room_include_walls PROPERTIES LABELS app.walls TIMEOUT 600)
endif()
