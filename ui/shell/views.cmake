# The shell's own windows: the failed-start window and the placeholder that
# stands in for the onboarding window until its views exist.
list(APPEND PELLARY_UI_VIEW_QML_FILES
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShellProblemWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShellOnboardingPlaceholderWindow.qml
)
