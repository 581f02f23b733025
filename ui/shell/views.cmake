# The shell's own windows: the failed-start window, the first-run window
# around the onboarding view; the tray window, its previews and the update window.
list(APPEND PELLARY_UI_VIEW_QML_FILES
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShellProblemWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShellOnboardingWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/TabrelMenuBarWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/MenuBarPreviewWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/MenuBarTextPreview.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/MenuBarImagePreview.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/MenuShortcutHint.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/MenuActionButton.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/UpdateWindow.qml
)
