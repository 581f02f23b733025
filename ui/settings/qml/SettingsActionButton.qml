import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// A settings button in one of three looks: "plain", "prominent" (filled with
// the accent) or "destructive" (warning text).
TabrelButton {
    id: button

    property string look: "plain"

    contentItem: Text {
        objectName: "buttonLabel"
        text: button.text
        font: button.look === "prominent" ? TabrelTypography.bodyEmphasis : button.font
        color: button.look === "prominent" ? TabrelPalette.surfaceRaised
             : button.look === "destructive" ? TabrelPalette.warningForeground
             : button.textColor
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        objectName: "buttonBackground"
        visible: !button.isLink
        implicitWidth: 64
        implicitHeight: 26
        radius: 6
        antialiasing: true
        color: button.look === "prominent" ? (button.down ? TabrelPalette.accentForeground : TabrelPalette.accent)
             : button.down ? button.pressedColor : button.fillColor
        border.color: button.visualFocus ? TabrelPalette.accentForeground
                    : button.look === "prominent" ? TabrelPalette.accent : button.lineColor
        border.width: button.visualFocus ? 2 : 1
    }
}
