# A small X client that offers several clipboard targets at once, for the
# clipboard integration tests.
pkg_check_modules(XCB_FOR_TESTS REQUIRED IMPORTED_TARGET xcb)
add_executable(pellary_clipboard_offer ${CMAKE_CURRENT_LIST_DIR}/support/clipboard_offer.cpp)
target_link_libraries(pellary_clipboard_offer PRIVATE PkgConfig::XCB_FOR_TESTS)
target_include_directories(pellary_clipboard_offer PRIVATE ${PROJECT_SOURCE_DIR})
pellary_warnings(pellary_clipboard_offer)
if(TARGET app_runtime_clipboard_integration_test)
  add_dependencies(app_runtime_clipboard_integration_test pellary_clipboard_offer)
  target_compile_definitions(app_runtime_clipboard_integration_test PRIVATE
    PELLARY_CLIPBOARD_OFFER="$<TARGET_FILE:pellary_clipboard_offer>")
endif()
# Tests that start the program itself.
foreach(test_target app_runtime_pellary_program_integration_test app_runtime_pellary_session_requirements_integration_test
    app_runtime_tabrel_runtime_keyring_integration_test)
  if(TARGET ${test_target} AND TARGET pellary)
    add_dependencies(${test_target} pellary)
  endif()
endforeach()
if(TARGET app_runtime_x11_x11_selection_reader_integration_test)
  add_dependencies(app_runtime_x11_x11_selection_reader_integration_test pellary_clipboard_offer)
  target_compile_definitions(app_runtime_x11_x11_selection_reader_integration_test PRIVATE
    PELLARY_CLIPBOARD_OFFER="$<TARGET_FILE:pellary_clipboard_offer>")
endif()
if(TARGET app_runtime_refused_clipboard_write_integration_test)
  add_dependencies(app_runtime_refused_clipboard_write_integration_test pellary_clipboard_offer)
  target_compile_definitions(app_runtime_refused_clipboard_write_integration_test PRIVATE
    PELLARY_CLIPBOARD_OFFER="$<TARGET_FILE:pellary_clipboard_offer>")
endif()
# The shortcut conflict test registers through the settings window's registrar.
if(TARGET app_runtime_x11_global_shortcut_conflict_integration_test)
  target_link_libraries(app_runtime_x11_global_shortcut_conflict_integration_test PRIVATE PellaryUI)
endif()
