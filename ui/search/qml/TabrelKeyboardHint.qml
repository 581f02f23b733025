import QtQuick
import Pellary.Foundation

// Keys and what they do ("Enter Copy"), read as one element: "Copy, Enter".
Row {
    id: hint

    required property string keys
    required property string label

    spacing: 5
    Accessible.role: Accessible.StaticText
    Accessible.name: label + ", " + TabrelKeycaps.joinedKeyNames(keys, "window")

    TabrelKeycapRow {
        anchors.verticalCenter: parent.verticalCenter
        shortcut: hint.keys
        size: "small"
        Accessible.ignored: true
    }
    Text {
        anchors.verticalCenter: parent.verticalCenter
        text: hint.label
        font: TabrelTypography.label
        color: TabrelPalette.mutedText
        Accessible.ignored: true
    }
}
