# A module compiles against its own headers and those of the modules below it:
# two probes built with the search module's include paths, run by one test.
foreach(probe permitted crossed)
  add_library(core_wall_${probe} OBJECT EXCLUDE_FROM_ALL)
  target_link_libraries(core_wall_${probe} PRIVATE PellaryCore_search)
endforeach()
target_sources(core_wall_permitted PRIVATE ${CMAKE_CURRENT_LIST_DIR}/search_sees_store.cpp)
target_sources(core_wall_crossed PRIVATE ${CMAKE_CURRENT_LIST_DIR}/search_sees_sync.cpp)
add_test(NAME core_walls_module_include_walls
         COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -P ${CMAKE_CURRENT_LIST_DIR}/check_wall.cmake)
set_tests_properties(core_walls_module_include_walls PROPERTIES LABELS core.walls TIMEOUT 600)
