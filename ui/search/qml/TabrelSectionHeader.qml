import QtQuick
import Pellary.Foundation

// The header of one group of the entry list; it stays at the top while its
// rows scroll under it, so it has the list's own background.
Rectangle {
    id: header

    required property string title
    required property int count
    property string accessibilityLabel: ""

    implicitHeight: 26
    color: TabrelPalette.surfacePrimary
    Accessible.role: Accessible.Heading
    Accessible.name: accessibilityLabel
    // The list keeps headers of sections scrolled away, hidden.
    Accessible.ignored: !visible

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 8

        Rectangle {
            anchors.verticalCenter: parent.verticalCenter
            width: 2
            height: 11
            color: TabrelPalette.accent
            Accessible.ignored: true
        }
        Text {
            objectName: "sectionTitle"
            anchors.verticalCenter: parent.verticalCenter
            text: header.title.toUpperCase()
            font.family: TabrelTypography.eyebrow.family
            font.pixelSize: TabrelTypography.eyebrow.pixelSize
            font.weight: TabrelTypography.eyebrow.weight
            font.letterSpacing: 0.7
            color: TabrelPalette.mutedText
            Accessible.ignored: true
        }
        Text {
            objectName: "sectionCount"
            anchors.verticalCenter: parent.verticalCenter
            text: header.count.toLocaleString(Qt.locale(), 'f', 0)
            font: TabrelTypography.monoCaption
            color: TabrelPalette.mutedText
            opacity: 0.7
            Accessible.ignored: true
        }
    }

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 0.5
        color: TabrelPalette.line
    }
}
