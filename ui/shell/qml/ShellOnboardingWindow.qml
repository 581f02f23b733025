import QtQuick
import Pellary.Foundation

// The first-run window: the onboarding view at a fixed size. It closes and
// says so once the view has recorded completion.
Window {
    id: window

    required property OnboardingViewModel model
    // The installed password managers the phrase can be opened in:
    // {desktopEntryId, name} each.
    property var recoveryPhraseDestinations: []

    signal completed()

    title: qsTr("Welcome to Pellary")
    width: 780
    height: 640
    minimumWidth: 780
    minimumHeight: 640
    maximumWidth: 780
    maximumHeight: 640
    color: TabrelPalette.surfacePrimary

    OnboardingView {
        objectName: "onboardingView"
        anchors.fill: parent
        model: window.model
        recoveryPhraseDestinations: window.recoveryPhraseDestinations
        onCompleted: window.completed()
    }
}
