# The settings window: its shared components and pages.
list(APPEND PELLARY_UI_VIEW_QML_FILES
  ${CMAKE_CURRENT_LIST_DIR}/qml/SettingsOperationBanner.qml
)
list(APPEND PELLARY_UI_VIEW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/settings_components.h ${CMAKE_CURRENT_LIST_DIR}/settings_components.cpp
)
# The symbols only these views draw, beside the foundation's under the same
# prefix, so TabrelSymbol finds them by name.
qt_add_resources(PellaryUI pellary_settings_symbols
  PREFIX /qt/qml/Pellary/Foundation/icons
  BASE ${CMAKE_CURRENT_LIST_DIR}/icons
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/icons/xmark.svg
)
# The generated type registration includes the headers by their bare names.
target_include_directories(PellaryUI PRIVATE ${CMAKE_CURRENT_LIST_DIR})
