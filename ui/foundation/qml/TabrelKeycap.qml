import QtQuick
import Pellary.Foundation

// One keycap. The text is drawn as given, on one line, never cut: the cap
// grows with it beyond its minimum size.
Item {
    id: keycap

    property string text
    // "small", "regular" or "large".
    property string size: "regular"
    property bool isOnAccent: false
    // Text between keys ("·"): no cap around it.
    property bool isSeparator: false
    property AppearanceEnvironment environment: Appearance

    readonly property var metrics: TabrelKeycaps.metrics(size)

    implicitWidth: isSeparator ? label.implicitWidth : Math.max(metrics.minimumSize, label.implicitWidth + 2 * metrics.horizontalPadding)
    implicitHeight: Math.max(metrics.minimumSize, label.implicitHeight)
    Accessible.ignored: true

    function withOpacity(color, opacity) {
        return Qt.rgba(color.r, color.g, color.b, opacity)
    }

    Rectangle {
        objectName: "keycapBackground"
        visible: !keycap.isSeparator
        anchors.fill: parent
        radius: keycap.metrics.cornerRadius
        antialiasing: true
        color: keycap.isOnAccent ? keycap.withOpacity(TabrelPalette.surfaceInset, 0.12) : TabrelPalette.neutralFill
        border.color: keycap.isOnAccent ? keycap.withOpacity(TabrelPalette.surfaceInset, 0.34) : TabrelPalette.line
        border.width: keycap.environment.increasedContrast ? 1.0 : 0.75
    }

    Text {
        id: label
        objectName: "keycapText"
        anchors.centerIn: parent
        text: keycap.text
        textFormat: Text.PlainText
        font: TabrelKeycaps.font(keycap.size)
        color: keycap.isOnAccent ? TabrelPalette.surfaceInset : TabrelPalette.mutedText
        Accessible.ignored: true
    }
}
