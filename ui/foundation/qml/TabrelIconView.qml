import QtQuick
import Pellary.Foundation

// A named state icon in the accent colour, or in orange for a warning. With
// "differentiate without colour" on, a warning also wears a circle badge, so
// it does not rely on colour alone.
Item {
    id: view

    // A case of TabrelIcon: "clipboard", "emptyTabrel", "noResults", "loading",
    // "warning", "encrypted", "sync", "offline" or "success".
    required property string icon
    required property real size
    required property bool isWarning
    property AppearanceEnvironment environment: Appearance

    readonly property real frameSize: Math.max(24, size)
    readonly property color symbolColor: isWarning
        ? (environment.dark ? TabrelPalette.warning : environment.systemOrangeColor)
        : (environment.increasedContrast ? TabrelPalette.colorFromHex("#2FBF8B") : TabrelPalette.accent)

    implicitWidth: frameSize
    implicitHeight: frameSize
    Accessible.role: Accessible.Graphic
    Accessible.name: TabrelIcons.accessibilityLabel(icon)

    TabrelSymbol {
        objectName: "symbol"
        anchors.centerIn: parent
        width: view.size
        height: view.size
        name: TabrelIcons.symbolName(view.icon)
        color: view.symbolColor
        Accessible.ignored: true
    }

    // A circle 6 beyond the frame on every side, its line centred on the edge.
    Rectangle {
        objectName: "badge"
        readonly property real diameter: Math.min(view.width, view.height) + 12
        readonly property real lineWidth: view.environment.outlineWidth

        visible: view.environment.differentiateWithoutColor && view.isWarning
        x: (view.width - diameter - lineWidth) / 2
        y: (view.height - diameter - lineWidth) / 2
        width: diameter + lineWidth
        height: diameter + lineWidth
        radius: width / 2
        color: "transparent"
        antialiasing: true
        border.color: view.environment.dark ? TabrelPalette.text : view.environment.labelColor
        border.width: lineWidth
        Accessible.ignored: true
    }
}
