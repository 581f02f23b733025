# The gallery screenshot lands in the build folder, for a person to look at.
if(TARGET ui_foundation_gallery_integration_test)
  target_compile_definitions(ui_foundation_gallery_integration_test PRIVATE
    PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
endif()
# The desktop-appearance test plays the desktop portal on the session bus.
if(TARGET ui_foundation_desktop_appearance_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
  target_link_libraries(ui_foundation_desktop_appearance_integration_test PRIVATE Qt6::DBus)
  set_target_properties(ui_foundation_desktop_appearance_integration_test PROPERTIES AUTOMOC ON)
endif()
# The autostart controller's test counts change notices with QSignalSpy.
if(TARGET ui_foundation_autostart_controller_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(ui_foundation_autostart_controller_test PRIVATE Qt6::Test)
endif()
# The accessibility tree test turns the desktop's accessibility bus on.
if(TARGET ui_foundation_accessibility_tree_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
  target_link_libraries(ui_foundation_accessibility_tree_integration_test PRIVATE Qt6::DBus)
endif()
