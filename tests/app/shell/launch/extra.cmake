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
# Each case ends its desktop's compositor: each runs in a desktop of its own.
set(compositor_gone app_shell_launch_pellary_compositor_gone_integration_test)
if(TARGET ${compositor_gone})
  if(TARGET pellary)
    add_dependencies(${compositor_gone} pellary)
  endif()
  set_property(TEST ${compositor_gone} APPEND PROPERTY ENVIRONMENT PELLARY_DESKTOP_WAYLAND=1
    PELLARY_DESKTOP_XWAYLAND=1 GTEST_FILTER=*OnAnotherDisplay*)
  add_test(NAME ${compositor_gone}_xwayland COMMAND ${PROJECT_SOURCE_DIR}/scripts/with-desktop
    $<TARGET_FILE:${compositor_gone}>)
  get_test_property(${compositor_gone} LABELS labels)
  set_tests_properties(${compositor_gone}_xwayland PROPERTIES TIMEOUT 600 RESOURCE_LOCK desktop LABELS "${labels}"
    ENVIRONMENT "${PELLARY_TEST_ENV};PELLARY_DESKTOP_WAYLAND=1;PELLARY_DESKTOP_XWAYLAND=1;GTEST_FILTER=*OnTheCompositorsXwayland*")
endif()
