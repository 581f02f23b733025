import QtQuick
import Pellary.Foundation

// The position display of the cycle hotkeys: "2 of 3" in fixed-width digits
// on a small opaque plate (a desktop without a compositor cannot show
// translucent corners). It never takes the focus or the pointer; the shell
// places it and hides it again.
Window {
    id: hud

    property string text: ""

    objectName: "clipboardCycleHUD"
    title: "Pellary clipboard position"
    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowStaysOnTopHint | Qt.WindowDoesNotAcceptFocus
           | Qt.WindowTransparentForInput
    width: 132
    height: 54
    color: Appearance.windowBackgroundColor

    Rectangle {
        anchors.fill: parent
        color: "transparent"
        border.color: Appearance.secondaryLabelColor
        border.width: 1
        radius: 0
        opacity: 0.45
    }

    Text {
        objectName: "clipboardCycleHUDLabel"
        anchors.centerIn: parent
        text: hud.text
        color: Appearance.labelColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.family: TabrelTypography.mono.family
        font.pixelSize: 18
        font.weight: Font.DemiBold
        Accessible.role: Accessible.StaticText
        Accessible.name: hud.text
    }
}
