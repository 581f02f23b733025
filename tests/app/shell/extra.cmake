# The shell's tests link the shell itself. Their targets are named as
# pellary_add_test_file names them: the folder below tests/, then the file
# (tests/app/shell/tray/tray_menu_model_test.cpp → app_shell_tray_tray_menu_model_test).
file(GLOB_RECURSE shell_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
foreach(file IN LISTS shell_tests)
  get_filename_component(name ${file} NAME_WE)
  file(RELATIVE_PATH rel ${CMAKE_CURRENT_SOURCE_DIR} ${file})
  get_filename_component(folder ${rel} DIRECTORY)
  string(REPLACE "/" "_" prefix ${folder})
  set(target ${prefix}_${name})
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PellaryShell)
    target_compile_definitions(${target} PRIVATE PELLARY_SCREENSHOT_DIR="${PROJECT_BINARY_DIR}/screenshots")
  endif()
  # Tests that start the program itself.
  if(name MATCHES "^pellary_.*_integration_test$" AND TARGET ${target} AND TARGET pellary)
    add_dependencies(${target} pellary)
  endif()
endforeach()
# These tests read the window as a screen reader does.
foreach(test IN ITEMS app_shell_windows_clear_tabrel_question_window_integration_test
                      app_shell_windows_problem_window_integration_test)
  if(TARGET ${test})
    find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
    target_link_libraries(${test} PRIVATE Qt6::DBus)
  endif()
endforeach()
pellary_add_scale_two_run(app_shell_windows_clear_tabrel_question_window_integration_test "*AsksAndAnswers*")
# The program's test unlocks the keyring over D-Bus.
if(TARGET app_shell_launch_pellary_shell_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS DBus)
  target_link_libraries(app_shell_launch_pellary_shell_integration_test PRIVATE Qt6::DBus)
endif()
# The automation test offers the PRIMARY selection with the runtime tests'
# helper; the other programs' clipboards are offered with it too.
foreach(test_target app_shell_launch_pellary_automation_integration_test
    app_shell_launch_pellary_other_clipboards_integration_test)
  if(TARGET ${test_target} AND TARGET pellary_clipboard_offer)
    add_dependencies(${test_target} pellary_clipboard_offer)
    target_compile_definitions(${test_target} PRIVATE PELLARY_CLIPBOARD_OFFER="$<TARGET_FILE:pellary_clipboard_offer>")
  endif()
endforeach()
# The recovery window's test waits for the window's layout to be polished.
if(TARGET app_shell_windows_cloud_tabrel_recovery_window_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS QuickTest)
  target_link_libraries(app_shell_windows_cloud_tabrel_recovery_window_integration_test PRIVATE Qt6::QuickTest)
endif()
# The panel's choice test presses keys through Qt's test events.
if(TARGET app_shell_windows_tabrel_search_panel_choice_integration_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(app_shell_windows_tabrel_search_panel_choice_integration_test PRIVATE Qt6::Test)
endif()
# The tray window's test presses keys through Qt's test events.
if(TARGET app_shell_tray_tray_menu_window_test)
  find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
  target_link_libraries(app_shell_tray_tray_menu_window_test PRIVATE Qt6::Test)
endif()
pellary_add_scale_two_run(app_shell_windows_shell_windows_look_integration_test "*LightAndDark")
pellary_add_scale_two_run(app_shell_windows_tabrel_search_panel_window_integration_test "*FitsTheScreenItOpensOn")
# The keyboard walk listens on the accessibility bus with a slot of its own.
if(TARGET app_shell_launch_pellary_keyboard_walk_integration_test)
  set_target_properties(app_shell_launch_pellary_keyboard_walk_integration_test PROPERTIES AUTOMOC ON)
endif()
# Tests that read the screen's pixels from the X server (tests/support/screen_pixels.h).
foreach(test IN ITEMS app_shell_launch_pellary_keyboard_walk_integration_test
                      app_shell_launch_pellary_desktop_scheme_integration_test)
  if(TARGET ${test})
    if(NOT TARGET PkgConfig::XCB_FOR_TESTS)
      pkg_check_modules(XCB_FOR_TESTS REQUIRED IMPORTED_TARGET xcb)
    endif()
    target_link_libraries(${test} PRIVATE PkgConfig::XCB_FOR_TESTS)
  endif()
endforeach()
