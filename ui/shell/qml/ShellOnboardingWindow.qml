import QtQuick
import Pellary.Foundation

// The first-run window: the onboarding view at a fixed size that fits the screen. It closes and
// says so once the view has recorded completion.
Window {
    id: window

    required property OnboardingViewModel model
    // The installed password managers the phrase can be opened in:
    // {desktopEntryId, name} each.
    property var recoveryPhraseDestinations: []

    signal completed()

    title: qsTr("Welcome to Pellary")
    // Never more than the screen holds, less room for the window's frame;
    // the step scrolls within a smaller window.
    readonly property int roomWidth: Math.min(Screen.width, Screen.desktopAvailableWidth) - 16
    readonly property int roomHeight: Math.min(Screen.height, Screen.desktopAvailableHeight) - 48

    width: Math.min(780, roomWidth)
    height: Math.min(640, roomHeight)
    minimumWidth: width
    minimumHeight: height
    maximumWidth: width
    maximumHeight: height
    color: TabrelPalette.surfacePrimary

    OnboardingView {
        objectName: "onboardingView"
        anchors.fill: parent
        model: window.model
        recoveryPhraseDestinations: window.recoveryPhraseDestinations
        onCompleted: window.completed()
    }
}
