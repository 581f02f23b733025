# The desktop-appearance test plays the desktop portal on the session bus.
if(TARGET ui_foundation_desktop_appearance_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
  target_link_libraries(ui_foundation_desktop_appearance_integration_test PRIVATE Qt6::DBus)
  set_target_properties(ui_foundation_desktop_appearance_integration_test PROPERTIES AUTOMOC ON)
endif()
