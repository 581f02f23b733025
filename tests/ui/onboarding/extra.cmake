# The screenshots land in the build folder, for a person to look at.
if(TARGET ui_onboarding_onboarding_privacy_step_integration_test)
  target_compile_definitions(ui_onboarding_onboarding_privacy_step_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
if(TARGET ui_onboarding_sync_onboarding_step_integration_test)
  target_compile_definitions(ui_onboarding_sync_onboarding_step_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
