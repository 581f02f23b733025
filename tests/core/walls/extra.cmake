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
# No include of core/, ui/ or app/ climbs out of its folder past the walls:
# the check that the build runs, tried on trees of its own.
add_test(NAME core_walls_relative_includes
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
                 -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/relative-includes-check -P
                 ${CMAKE_CURRENT_LIST_DIR}/check_relative_includes.cmake)
set_tests_properties(core_walls_relative_includes PROPERTIES LABELS core.walls TIMEOUT 120)
