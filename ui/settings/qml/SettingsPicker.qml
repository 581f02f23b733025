import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// A picker over [{value, title}] options. A stored value that is no option
// selects nothing; a choice is reported through chosen(value) only.
ComboBox {
    id: picker

    property string label
    property var options: []
    property string value

    signal chosen(string value)

    model: options
    textRole: "title"
    valueRole: "value"
    // Re-read when the options arrive as well as when the value changes.
    currentIndex: count >= 0 ? indexOfValue(value) : -1
    font: TabrelTypography.body
    Accessible.name: label
    onActivated: index => picker.chosen(options[index].value)

    contentItem: Text {
        leftPadding: 10
        rightPadding: picker.indicator.width + 6
        text: picker.displayText
        font: picker.font
        color: TabrelPalette.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Text {
        x: picker.width - width - 10
        y: (picker.height - height) / 2
        text: "\u25BE"
        font.pixelSize: 12
        color: TabrelPalette.mutedText
    }
    background: Rectangle {
        implicitWidth: 180
        implicitHeight: 26
        radius: 6
        antialiasing: true
        color: picker.down ? TabrelPalette.accentTint : TabrelPalette.surfaceRaised
        border.color: picker.visualFocus ? TabrelPalette.accent : TabrelPalette.line
        border.width: picker.visualFocus ? 2 : 1
    }
}
