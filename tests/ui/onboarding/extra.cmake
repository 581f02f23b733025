# The screenshots land in the build folder, for a person to look at.
if(TARGET ui_onboarding_onboarding_privacy_step_integration_test)
  target_compile_definitions(ui_onboarding_onboarding_privacy_step_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
if(TARGET ui_onboarding_sync_onboarding_step_integration_test)
  target_compile_definitions(ui_onboarding_sync_onboarding_step_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# The keyboard walk presses keys through QtTest; its pictures land beside the others.
if(TARGET ui_onboarding_onboarding_keyboard_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(ui_onboarding_onboarding_keyboard_integration_test PRIVATE Qt6::Test)
  target_compile_definitions(ui_onboarding_onboarding_keyboard_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# The screen reader's view turns the desktop's accessibility bus on.
if(TARGET ui_onboarding_onboarding_accessibility_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
  target_link_libraries(ui_onboarding_onboarding_accessibility_integration_test PRIVATE Qt6::DBus)
endif()
pellary_add_scale_two_run(ui_onboarding_onboarding_privacy_step_integration_test "*LightAndDark")
