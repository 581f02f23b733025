# The global shortcuts of a Wayland session: through the desktop portal with
# the tests' own backend behind it (under a headless sway), and with KDE's
# real backend under a headless KWin (see scripts/with-desktop).
find_package(Qt6 6.4 REQUIRED COMPONENTS Core DBus)
add_executable(pellary_shortcuts_backend ${CMAKE_CURRENT_LIST_DIR}/support/shortcuts_backend.cpp)
target_link_libraries(pellary_shortcuts_backend PRIVATE Qt6::Core Qt6::DBus)
pellary_warnings(pellary_shortcuts_backend)
if(TARGET app_shell_launch_pellary_portal_shortcuts_integration_test)
  add_dependencies(app_shell_launch_pellary_portal_shortcuts_integration_test pellary_shortcuts_backend)
  target_compile_definitions(app_shell_launch_pellary_portal_shortcuts_integration_test PRIVATE
    PELLARY_SHORTCUTS_BACKEND="$<TARGET_FILE:pellary_shortcuts_backend>")
  target_link_libraries(app_shell_launch_pellary_portal_shortcuts_integration_test PRIVATE Qt6::DBus)
  set_property(TEST app_shell_launch_pellary_portal_shortcuts_integration_test APPEND PROPERTY ENVIRONMENT
    PELLARY_DESKTOP_WAYLAND=1)
endif()
if(TARGET app_shell_launch_pellary_kde_shortcuts_integration_test)
  target_link_libraries(app_shell_launch_pellary_kde_shortcuts_integration_test PRIVATE Qt6::DBus)
  set_property(TEST app_shell_launch_pellary_kde_shortcuts_integration_test APPEND PROPERTY ENVIRONMENT
    PELLARY_DESKTOP_KWIN=1)
endif()
