# The panel's screenshot lands in the build folder, for a person to look at.
if(TARGET ui_search_tabrel_search_view_screenshot_integration_test)
  target_compile_definitions(ui_search_tabrel_search_view_screenshot_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# The screen reader's view turns the desktop's accessibility bus on.
if(TARGET ui_search_tabrel_search_view_accessibility_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
  target_link_libraries(ui_search_tabrel_search_view_accessibility_integration_test PRIVATE Qt6::DBus)
endif()
pellary_add_scale_two_run(ui_search_tabrel_search_view_screenshot_integration_test "*LightAndDark")
# The view's test right-clicks a row.
if(TARGET ui_search_tabrel_search_view_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(ui_search_tabrel_search_view_test PRIVATE Qt6::Test)
endif()
