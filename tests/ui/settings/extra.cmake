# Tests that count signals use QSignalSpy.
foreach(test IN ITEMS ui_settings_settings_components_test)
  if(TARGET ${test})
    find_package(Qt6 6.4 REQUIRED COMPONENTS Test)
    target_link_libraries(${test} PRIVATE Qt6::Test)
  endif()
endforeach()
