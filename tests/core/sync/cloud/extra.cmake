# The second process of the compare-and-swap test.
add_executable(cloud_save_child ${CMAKE_CURRENT_LIST_DIR}/cloud_save_child.cpp)
target_link_libraries(cloud_save_child PRIVATE PellaryCore)
target_include_directories(cloud_save_child PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_definitions(cloud_save_child PRIVATE PELLARY_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
pellary_warnings(cloud_save_child)
add_dependencies(core_sync_cloud_cloud_compare_and_swap_integration_test cloud_save_child)
target_compile_definitions(core_sync_cloud_cloud_compare_and_swap_integration_test
  PRIVATE PELLARY_CLOUD_SAVE_CHILD="$<TARGET_FILE:cloud_save_child>")
