# The settings window: its shared components and pages, each page over a C++
# page model that holds its rules.
set(settings_views
  AboutSettingsView
  GeneralSettingsView
  SettingsDivider
  SettingsGroup
  SettingsLabel
  SettingsOperationBanner
  SettingsPage
  SettingsPicker
  SettingsRow
  SettingsTextField
  SettingsToggle
  SettingsValueRow
  ShortcutSettingsView
  SyncSettingsView
)
foreach(view IN LISTS settings_views)
  list(APPEND PELLARY_UI_VIEW_QML_FILES ${CMAKE_CURRENT_LIST_DIR}/qml/${view}.qml)
endforeach()

# The settings window itself: its root with the sidebar and the one banner,
# and the snippet page over its own model, with the symbols they draw.
foreach(view IN ITEMS SettingsRootView SettingsWindow SnippetManagementView)
  list(APPEND PELLARY_UI_VIEW_QML_FILES ${CMAKE_CURRENT_LIST_DIR}/qml/${view}.qml)
endforeach()
foreach(source IN ITEMS settings_sidebar snippet_management_view_model)
  list(APPEND PELLARY_UI_VIEW_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/${source}.h ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
endforeach()
list(APPEND PELLARY_UI_VIEW_SOURCES ${CMAKE_CURRENT_LIST_DIR}/snippet_library_handle.h)
foreach(symbol IN ITEMS arrow.down arrow.up chevron.right hand.raised info.circle keyboard plus
                        rectangle.and.pencil.and.ellipsis return sidebar.left square.and.pencil switch.2)
  list(APPEND PELLARY_UI_VIEW_SYMBOLS ${CMAKE_CURRENT_LIST_DIR}/icons/${symbol}.svg)
endforeach()
set(settings_sources
  about_page_model
  general_page_model
  global_shortcut_registrar
  settings_banner_model
  settings_components
  shortcuts_page_model
  sync_page_model
  sync_server_sign_in
)
foreach(source IN LISTS settings_sources)
  list(APPEND PELLARY_UI_VIEW_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/${source}.h ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
endforeach()
list(APPEND PELLARY_UI_VIEW_SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_qml_types.h)

# The symbols only these views draw, beside the foundation's under the same
# prefix, so TabrelSymbol finds them by name.
set(settings_symbols
  checkmark.cloud
  checkmark.seal.fill
  clock.arrow.circlepath
  desktopcomputer
  exclamationmark.cloud
  cloud.slash
  key.horizontal
  key.cloud
  pause.circle
  questionmark.circle
  xmark
)
list(TRANSFORM settings_symbols PREPEND ${CMAKE_CURRENT_LIST_DIR}/icons/)
list(TRANSFORM settings_symbols APPEND .svg)
qt_add_resources(PellaryUI pellary_settings_symbols
  PREFIX /qt/qml/Pellary/Foundation/icons
  BASE ${CMAKE_CURRENT_LIST_DIR}/icons
  FILES ${settings_symbols}
)

# The About page's version line: the project's version and a build number
# that a packager may set (-DPELLARY_BUILD_NUMBER=…).
set(PELLARY_BUILD_NUMBER "1" CACHE STRING "Build number shown on the About page")
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/about_page_model.cpp PROPERTIES COMPILE_DEFINITIONS
  "PELLARY_BUILD_VERSION=\"${PROJECT_VERSION}\";PELLARY_BUILD_NUMBER=\"${PELLARY_BUILD_NUMBER}\"")

# The generated type registration includes the headers by their bare names.
target_include_directories(PellaryUI PRIVATE ${CMAKE_CURRENT_LIST_DIR})

# The Tabrel and Privacy pages, their sheets and page models.
foreach(view IN ITEMS DeleteTabrelConfirmationView PrivacySettingsView RetentionPreviewSheet SettingsActionButton
                      SettingsHelpWrapper TabrelSettingsView)
  list(APPEND PELLARY_UI_VIEW_QML_FILES ${CMAKE_CURRENT_LIST_DIR}/qml/${view}.qml)
endforeach()
foreach(source IN ITEMS privacy_page_model tabrel_page_model)
  list(APPEND PELLARY_UI_VIEW_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/${source}.h ${CMAKE_CURRENT_LIST_DIR}/${source}.cpp)
endforeach()
foreach(symbol IN ITEMS app.dashed checkmark.shield checkmark.shield.fill lock.shield slider.horizontal.3 trash.slash)
  list(APPEND PELLARY_UI_VIEW_SYMBOLS ${CMAKE_CURRENT_LIST_DIR}/icons/${symbol}.svg)
endforeach()
