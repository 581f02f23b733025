# The shell's own windows: the failed-start window and the placeholders that
# stand in for the onboarding and settings windows until their views exist.
list(APPEND PELLARY_UI_VIEW_QML_FILES
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShellProblemWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShellOnboardingPlaceholderWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShellSettingsPlaceholderWindow.qml
)
