import QtQuick
import Pellary.Foundation

// A surface that follows the appearance: the paper palette in dark mode, the
// desktop's own colours in light mode. QML has no inherited text colour, so
// content reads `foreground`. Sized by its content unless given a size.
Item {
    id: surface

    // "primary", "raised" or "inset".
    property string level: "primary"
    property AppearanceEnvironment environment: Appearance

    // The dark inset fill is the text colour itself; paper keeps text on it
    // readable.
    readonly property color foreground: {
        if (!environment.dark)
            return environment.labelColor
        return level === "inset" ? TabrelPalette.surfacePrimary : TabrelPalette.text
    }
    readonly property color background: {
        if (environment.dark) {
            switch (level) {
            case "raised": return TabrelPalette.surfaceRaised
            case "inset": return TabrelPalette.surfaceInset
            default: return TabrelPalette.surfacePrimary
            }
        }
        switch (level) {
        case "raised": return environment.controlBackgroundColor
        case "inset": return environment.underPageBackgroundColor
        default: return environment.windowBackgroundColor
        }
    }
    default property alias content: contentArea.data

    implicitWidth: contentArea.childrenRect.width
    implicitHeight: contentArea.childrenRect.height

    Rectangle {
        objectName: "surfaceBackground"
        anchors.fill: parent
        color: surface.background
    }

    Item {
        id: contentArea
        anchors.fill: parent
    }
}
