import QtQuick
import Pellary.Foundation

// A rounded card: filled behind its content, outlined in front of it with the
// line wholly inside the shape. Sized by its content unless given a size.
Item {
    id: card

    property color fill: TabrelPalette.surfaceRaised
    property color stroke: TabrelPalette.line
    property real radius: DesignTokens.radius.medium
    property bool isEmphasized: false
    property AppearanceEnvironment environment: Appearance

    readonly property real outlineWidth: !isEmphasized ? 1.0 : (environment.increasedContrast ? 2.0 : 1.5)
    default property alias content: contentArea.data

    implicitWidth: contentArea.childrenRect.width
    implicitHeight: contentArea.childrenRect.height

    Rectangle {
        objectName: "cardFill"
        anchors.fill: parent
        radius: card.radius
        color: card.fill
        antialiasing: true
    }

    Item {
        id: contentArea
        anchors.fill: parent
    }

    Rectangle {
        objectName: "cardOutline"
        anchors.fill: parent
        radius: card.radius
        color: "transparent"
        border.color: card.stroke
        border.width: card.outlineWidth
        antialiasing: true
    }
}
