import QtQuick
import Pellary.Foundation

// A titled card of rows, with an optional footer under it.
Column {
    id: group

    property string title
    property string footer
    property AppearanceEnvironment environment: Appearance
    default property alias content: rows.data

    width: parent ? Math.min(parent.width, 640) : 640
    spacing: 8

    Text {
        objectName: "groupTitle"
        Accessible.ignored: !visible
        x: 2
        width: parent.width - 2
        text: group.title.toUpperCase()
        font: TabrelTypography.eyebrow
        // Tracked wider than the shared face.
        Component.onCompleted: font.letterSpacing = 0.6
        color: TabrelPalette.mutedText
        wrapMode: Text.Wrap
        Accessible.role: Accessible.Heading
        Accessible.name: group.title
    }

    TabrelCard {
        objectName: "groupCard"
        width: parent.width
        height: rows.implicitHeight
        fill: TabrelPalette.surfaceRaised
        stroke: TabrelPalette.line
        radius: 14
        isEmphasized: false
        environment: group.environment

        Column {
            id: rows
            width: parent.width
        }
    }

    Text {
        objectName: "groupFooter"
        x: 2
        width: parent.width - 2 - 16
        visible: group.footer !== ""
        text: group.footer
        font: TabrelTypography.caption
        color: TabrelPalette.mutedText
        wrapMode: Text.Wrap
    }
}
