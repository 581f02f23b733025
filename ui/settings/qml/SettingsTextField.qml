import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// A rounded text field for a settings row.
TextField {
    id: field

    property string label

    font: TabrelTypography.body
    color: TabrelPalette.text
    placeholderTextColor: TabrelPalette.mutedText
    selectByMouse: true
    leftPadding: 8
    rightPadding: 8
    Accessible.name: label
    Accessible.ignored: !visible

    background: Rectangle {
        implicitWidth: 200
        implicitHeight: 26
        radius: 6
        antialiasing: true
        color: TabrelPalette.surfaceRaised
        border.color: field.activeFocus ? TabrelPalette.accent : TabrelPalette.line
        border.width: field.activeFocus ? 2 : 1
    }
}
