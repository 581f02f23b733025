# The view model's test counts change notices with QSignalSpy.
if(TARGET ui_settings-model_settings_view_model_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(ui_settings-model_settings_view_model_test PRIVATE Qt6::Test)
endif()
