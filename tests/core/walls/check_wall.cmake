# Builds a probe that includes a permitted header and one that includes a
# header across a module wall: the first must compile, the second must fail
# because the header cannot be found.
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target core_wall_permitted
                RESULT_VARIABLE permitted_result OUTPUT_VARIABLE permitted_output ERROR_VARIABLE permitted_output)
if(NOT permitted_result EQUAL 0)
  message(FATAL_ERROR "an include the layering permits did not compile:\n${permitted_output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BUILD_DIR} --target core_wall_crossed
                RESULT_VARIABLE crossed_result OUTPUT_VARIABLE crossed_output ERROR_VARIABLE crossed_output)
if(crossed_result EQUAL 0)
  message(FATAL_ERROR "the search module compiled an include of the sync module")
endif()
if(NOT crossed_output MATCHES "core/sync/tabrel_sync_coordinator.h: No such file or directory")
  message(FATAL_ERROR "the crossing include failed for another reason:\n${crossed_output}")
endif()
