# The root view's test clicks a sidebar row; the settings window's screenshots
# land in the build folder for a person to look at.
if(TARGET ui_settings_settings_root_view_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(ui_settings_settings_root_view_test PRIVATE Qt6::Test)
endif()
if(TARGET ui_settings_settings_window_integration_test)
  target_compile_definitions(ui_settings_settings_window_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# Tests that count signals use QSignalSpy.
foreach(test IN ITEMS ui_settings_settings_components_test ui_settings_settings_banner_model_test)
  if(TARGET ${test})
    find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
    target_link_libraries(${test} PRIVATE Qt6::Test)
  endif()
endforeach()
# The screenshots land in the build folder, for a person to look at.
if(TARGET ui_settings_settings_pages_integration_test)
  target_compile_definitions(ui_settings_settings_pages_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# The Tabrel and Privacy pages' screenshots.
if(TARGET ui_settings_retention_privacy_pages_integration_test)
  target_compile_definitions(ui_settings_retention_privacy_pages_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# The open dropdown's screenshots.
if(TARGET ui_settings_settings_picker_integration_test)
  target_compile_definitions(ui_settings_settings_picker_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# The keyboard walk presses keys through QtTest; its pictures land beside the others.
if(TARGET ui_settings_settings_keyboard_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(ui_settings_settings_keyboard_integration_test PRIVATE Qt6::Test)
  target_compile_definitions(ui_settings_settings_keyboard_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# The window at scale 2: its pictures land beside the others.
if(TARGET ui_settings_settings_scale_two_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(ui_settings_settings_scale_two_integration_test PRIVATE Qt6::Test)
  target_compile_definitions(ui_settings_settings_scale_two_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# The dialogs by keyboard: key presses through QtTest, pictures beside the others.
if(TARGET ui_settings_settings_dialogs_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(ui_settings_settings_dialogs_integration_test PRIVATE Qt6::Test)
  target_compile_definitions(ui_settings_settings_dialogs_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()

# The screen reader's view turns the desktop's accessibility bus on.
if(TARGET ui_settings_settings_accessibility_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
  target_link_libraries(ui_settings_settings_accessibility_integration_test PRIVATE Qt6::DBus)
endif()
pellary_add_scale_two_run(ui_settings_settings_window_integration_test "*LightAndDark")
