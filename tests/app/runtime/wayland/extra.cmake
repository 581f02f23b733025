# The Wayland clipboard tests run under a headless compositor too (see
# scripts/with-desktop), with a small data-control client that offers several
# types at once, or misbehaves as sources do.
add_executable(pellary_wayland_offer ${CMAKE_CURRENT_LIST_DIR}/support/wayland_offer.cpp)
target_link_libraries(pellary_wayland_offer PRIVATE PellaryWaylandProtocols)
pellary_warnings(pellary_wayland_offer)
pkg_check_modules(WAYLAND_SERVER_FOR_TESTS REQUIRED IMPORTED_TARGET wayland-server)
add_executable(pellary_bare_compositor ${CMAKE_CURRENT_LIST_DIR}/support/bare_compositor.cpp)
target_link_libraries(pellary_bare_compositor PRIVATE PkgConfig::WAYLAND_SERVER_FOR_TESTS)
pellary_warnings(pellary_bare_compositor)
foreach(test_target app_runtime_wayland_wayland_clipboard_pasteboard_integration_test
    app_runtime_wayland_wayland_session_integration_test)
  if(TARGET ${test_target})
    add_dependencies(${test_target} pellary_wayland_offer pellary_bare_compositor)
    target_compile_definitions(${test_target} PRIVATE PELLARY_WAYLAND_OFFER="$<TARGET_FILE:pellary_wayland_offer>"
      PELLARY_BARE_COMPOSITOR="$<TARGET_FILE:pellary_bare_compositor>")
    target_link_libraries(${test_target} PRIVATE PellaryWaylandProtocols)
    set_property(TEST ${test_target} APPEND PROPERTY ENVIRONMENT PELLARY_DESKTOP_WAYLAND=1)
    if(TARGET pellary)
      add_dependencies(${test_target} pellary)
    endif()
  endif()
endforeach()
# What crosses the compositor's bridge between X11 and Wayland programs, with
# the compositor's Xwayland.
if(TARGET app_runtime_wayland_xwayland_bridge_integration_test)
  add_dependencies(app_runtime_wayland_xwayland_bridge_integration_test pellary_wayland_offer pellary_clipboard_offer)
  target_compile_definitions(app_runtime_wayland_xwayland_bridge_integration_test PRIVATE
    PELLARY_WAYLAND_OFFER="$<TARGET_FILE:pellary_wayland_offer>"
    PELLARY_CLIPBOARD_OFFER="$<TARGET_FILE:pellary_clipboard_offer>")
  set_property(TEST app_runtime_wayland_xwayland_bridge_integration_test APPEND PROPERTY ENVIRONMENT
    PELLARY_DESKTOP_WAYLAND=1 PELLARY_DESKTOP_XWAYLAND=1)
endif()
# The program under KDE's KWin, with X11 programs on its Xwayland.
if(TARGET app_runtime_wayland_kde_clipboard_integration_test)
  add_dependencies(app_runtime_wayland_kde_clipboard_integration_test pellary_clipboard_offer)
  if(TARGET pellary)
    add_dependencies(app_runtime_wayland_kde_clipboard_integration_test pellary)
  endif()
  target_compile_definitions(app_runtime_wayland_kde_clipboard_integration_test PRIVATE
    PELLARY_CLIPBOARD_OFFER="$<TARGET_FILE:pellary_clipboard_offer>")
  set_property(TEST app_runtime_wayland_kde_clipboard_integration_test APPEND PROPERTY ENVIRONMENT
    PELLARY_DESKTOP_KWIN=1)
endif()
