# The shell's own windows: the failed-start window, the first-run window
# around the onboarding view; the tray window, its previews and the update
# window; the question asked before another program clears the history; the
# cycle hotkeys' position display; the window that asks for the Tabrel Key of
# a tabrel found on the sync server.
list(APPEND PELLARY_UI_VIEW_QML_FILES
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShellProblemWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShellOnboardingWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TrayMenuWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TrayPreviewWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TrayTextPreview.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TrayImagePreview.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/MenuShortcutHint.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/MenuActionButton.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/UpdateWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/ClearTabrelQuestionWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/ClipboardCycleHUD.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/RecoveryView.qml
)
# What the tray window binds to, as a type its QML names.
list(APPEND PELLARY_UI_VIEW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tray_menu_view_model.h
)
# The generated type registration includes the headers by their bare names.
target_include_directories(PellaryUI PRIVATE ${CMAKE_CURRENT_LIST_DIR})
