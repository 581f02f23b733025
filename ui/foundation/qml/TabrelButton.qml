import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// The push button of our windows, drawn from our palette so that it matches
// the surface it sits on, light or dark, instead of the desktop style's.
// `isLink` draws it as a link: accent text, no chrome.
Button {
    id: button

    property bool isLink: false
    property AppearanceEnvironment environment: Appearance

    readonly property color textColor: isLink ? TabrelPalette.accentForeground
                                              : (environment.dark ? TabrelPalette.colorFromHex("#F4F1E8")
                                                                  : TabrelPalette.text)
    readonly property color fillColor: environment.dark ? TabrelPalette.colorFromHex("#171E24")
                                                        : TabrelPalette.surfaceRaised
    readonly property color pressedColor: environment.dark ? TabrelPalette.colorFromHex("#26313A")
                                                           : TabrelPalette.accentTint
    readonly property color lineColor: environment.dark ? TabrelPalette.colorFromHex("#26313A") : TabrelPalette.line

    font: TabrelTypography.body
    padding: isLink ? 2 : 6
    leftPadding: isLink ? 0 : 12
    rightPadding: isLink ? 0 : 12
    opacity: enabled ? 1 : 0.45
    hoverEnabled: true
    // Named by its label even where a description is added; out of the
    // screen reader's tree while it is not drawn.
    Accessible.name: text
    Accessible.ignored: !visible

    contentItem: Text {
        objectName: "buttonLabel"
        text: button.text
        font: button.font
        color: button.textColor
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
        color: button.down ? button.pressedColor : button.fillColor
        border.color: button.visualFocus ? TabrelPalette.accentForeground : button.lineColor
        border.width: button.visualFocus ? 2 : button.environment.outlineWidth < 1 ? 1 : button.environment.outlineWidth
    }
}
