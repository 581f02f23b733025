import QtQuick
import Pellary.Foundation

// A surface that follows the appearance: the palette's levels in dark mode,
// the desktop's own colours in light mode. QML has no inherited text colour, so
// content reads `foreground`. Sized by its content unless given a size.
Item {
    id: surface

    // "primary", "raised" or "inset".
    property string level: "primary"
    property AppearanceEnvironment environment: Appearance

    // The light palette's inset fill is its text colour itself; paper keeps
    // text on it readable.
    readonly property color foreground: {
        if (!environment.dark)
            return environment.labelColor
        const insetIsText = TabrelPalette.surfaceInset.hslLightness < 0.5 && TabrelPalette.text.hslLightness < 0.5
        return level === "inset" && insetIsText ? TabrelPalette.surfacePrimary : TabrelPalette.text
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
