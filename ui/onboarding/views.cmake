# The onboarding window's views and the C++ types they bind to, joining the
# one QML module Pellary.Foundation.
list(APPEND PELLARY_UI_VIEW_QML_FILES
  ${CMAKE_CURRENT_LIST_DIR}/qml/CoreLoopDemonstration.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/CoreLoopOnboardingStep.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/OnboardingStepLayout.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/OnboardingStepRail.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/OnboardingView.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/PrivacyOnboardingStep.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/PrivacyPresetCard.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/RecoveryPhraseStorage.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/RecoveryPhraseVerification.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/ShortcutOnboardingStep.qml
  ${CMAKE_CURRENT_LIST_DIR}/qml/SyncOnboardingStep.qml
)
list(APPEND PELLARY_UI_VIEW_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/core_loop_demonstration_clock.h
  ${CMAKE_CURRENT_LIST_DIR}/core_loop_demonstration_clock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/onboarding_view_model.h
  ${CMAKE_CURRENT_LIST_DIR}/onboarding_view_model.cpp
)
# The generated type registration includes the headers by their bare names.
target_include_directories(PellaryUI PRIVATE ${CMAKE_CURRENT_LIST_DIR})
# The symbols these views draw that the foundation does not bundle, under the
# same resource folder, so TabrelSymbol finds them by name.
qt_add_resources(PellaryUI pellary_onboarding_symbols
  PREFIX /qt/qml/Pellary/Foundation/icons
  BASE ${CMAKE_CURRENT_LIST_DIR}/icons
  FILES
    ${CMAKE_CURRENT_LIST_DIR}/icons/arrow.up.forward.app.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/books.vertical.fill.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/checkmark.cloud.fill.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/circle.dotted.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/circle.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/doc.on.doc.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/dot.radiowaves.left.and.right.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/exclamationmark.circle.fill.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/hand.raised.fill.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/hand.tap.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/cloud.and.arrow.down.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/key.cloud.fill.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/lock.cloud.fill.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/lock.cloud.svg
    ${CMAKE_CURRENT_LIST_DIR}/icons/lock.square.svg
)
