import QtQuick
import Pellary.Foundation

// The cycle display: "2 of 3" (or "Copied") in fixed-width digits on a small
// opaque plate (a desktop without a compositor cannot show translucent
// corners), with a line of the entry's content below when there is one. It
// never takes the focus or the pointer; the shell places it, sizes it and
// hides it again.
Window {
    id: hud

    property string text: ""
    property string content: ""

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

    Column {
        anchors.centerIn: parent
        width: parent.width - 24
        spacing: 4

        Text {
            objectName: "clipboardCycleHUDLabel"
            anchors.horizontalCenter: parent.horizontalCenter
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

        Text {
            objectName: "clipboardCycleHUDContent"
            visible: hud.content !== ""
            width: parent.width
            text: hud.content
            textFormat: Text.PlainText
            color: Appearance.secondaryLabelColor
            horizontalAlignment: Text.AlignHCenter
            elide: Text.ElideRight
            maximumLineCount: 1
            font.family: TabrelTypography.body.family
            font.pixelSize: 13
            Accessible.role: Accessible.StaticText
            Accessible.name: hud.content
        }
    }
}
