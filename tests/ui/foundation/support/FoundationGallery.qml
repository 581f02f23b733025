import QtQuick
import QtQuick.Window
import Pellary.Foundation

// Every foundation component, once in a light and once in a dark
// environment, side by side. Test-only: the screenshot test grabs it.
Window {
    id: gallery

    required property AppearanceEnvironment lightEnvironment
    required property AppearanceEnvironment darkEnvironment
    required property AutostartController loginController

    width: columns.implicitWidth
    height: columns.implicitHeight
    color: "#808080"
    title: "Pellary foundation gallery"

    component Caption: Text {
        topPadding: 4
        font: TabrelTypography.eyebrow
        color: TabrelPalette.mutedText
    }

    // The views draw on the paper surface in either appearance, so the shared
    // components are shown on it; the placeholder, which takes the desktop's
    // own colours, is shown on the desktop's window colour.
    component GalleryColumn: Rectangle {
        id: column

        required property AppearanceEnvironment environment
        required property string heading

        implicitWidth: 480
        implicitHeight: content.implicitHeight + 40
        color: TabrelPalette.surfacePrimary

        Column {
            id: content
            x: 20
            y: 20
            width: column.width - 40
            spacing: 10

            Text {
                text: column.heading
                font: TabrelTypography.title
                color: TabrelPalette.text
            }

            Caption { text: "ADAPTIVE SURFACES" }
            Row {
                spacing: 8
                Repeater {
                    model: ["primary", "raised", "inset"]
                    Rectangle {
                        id: surfaceFrame
                        required property string modelData
                        width: 140
                        height: 44
                        color: "transparent"
                        border.color: TabrelPalette.line
                        TabrelAdaptiveSurface {
                            id: surface
                            objectName: "surface-" + surfaceFrame.modelData
                            anchors.fill: parent
                            anchors.margins: 1
                            environment: column.environment
                            level: surfaceFrame.modelData
                            Text {
                                anchors.centerIn: parent
                                text: surfaceFrame.modelData
                                font: TabrelTypography.callout
                                color: surface.foreground
                            }
                        }
                    }
                }
            }

            Caption { text: "CARDS" }
            Row {
                spacing: 12
                TabrelCard {
                    objectName: "plainCard"
                    environment: column.environment
                    fill: TabrelPalette.surfaceRaised
                    stroke: TabrelPalette.line
                    radius: DesignTokens.radius.medium
                    Column {
                        padding: 14
                        spacing: 4
                        Text { text: "Raised card"; font: TabrelTypography.headline; color: TabrelPalette.text }
                        Text { text: "Outline 1.0"; font: TabrelTypography.caption; color: TabrelPalette.mutedText }
                    }
                }
                TabrelCard {
                    objectName: "emphasizedCard"
                    environment: column.environment
                    fill: TabrelPalette.warningTint
                    stroke: TabrelPalette.warningForeground
                    radius: DesignTokens.radius.medium
                    isEmphasized: true
                    Column {
                        padding: 14
                        spacing: 4
                        Text { text: "Emphasised card"; font: TabrelTypography.headline; color: TabrelPalette.warningForeground }
                        Text { text: "Outline 1.5"; font: TabrelTypography.caption; color: TabrelPalette.warningForeground }
                    }
                }
            }

            Caption { text: "KEYCAPS" }
            Row {
                spacing: 14
                TabrelKeycapRow {
                    objectName: "smallRow"
                    environment: column.environment
                    shortcut: "⇧⌥Space"
                    size: "small"
                    keyContext: "globalHotkey"
                }
                TabrelKeycapRow {
                    environment: column.environment
                    shortcut: "⌘1…⌘9"
                    size: "small"
                }
                TabrelKeycapRow {
                    environment: column.environment
                    shortcut: "⌘⌫"
                    size: "regular"
                }
            }
            Row {
                spacing: 14
                TabrelKeycapRow {
                    objectName: "largeRow"
                    environment: column.environment
                    shortcut: "⌘ ⇧ K"
                    size: "large"
                }
                Rectangle {
                    objectName: "accentStrip"
                    width: onAccent.width + 24
                    height: 48
                    radius: 10
                    color: TabrelPalette.accent
                    TabrelKeycap {
                        id: onAccent
                        anchors.centerIn: parent
                        environment: column.environment
                        text: TabrelKeycaps.displayText("⌘3", "window")
                        size: "small"
                        isOnAccent: true
                    }
                }
            }

            Caption { text: "STATE ICONS (DIFFERENTIATE WITHOUT COLOUR ON)" }
            Row {
                spacing: 14
                Repeater {
                    model: TabrelIcons.allCases
                    TabrelIconView {
                        required property string modelData
                        objectName: "icon-" + TabrelIcons.symbolName(modelData)
                        environment: column.environment
                        icon: modelData
                        size: 24
                        isWarning: modelData === "warning"
                    }
                }
            }

            Caption { text: "STATE TRANSITION" }
            TabrelCard {
                environment: column.environment
                width: 200
                height: 44
                TabrelStateTransition {
                    objectName: "transition"
                    anchors.fill: parent
                    environment: column.environment
                    identity: "ready"
                    sourceComponent: Text {
                        text: "State: ready"
                        font: TabrelTypography.bodyEmphasis
                        color: TabrelPalette.accentForeground
                        verticalAlignment: Text.AlignVCenter
                        horizontalAlignment: Text.AlignHCenter
                    }
                }
            }

            Caption { text: "PLACEHOLDER, ON THE DESKTOP WINDOW" }
            Rectangle {
                width: placeholder.implicitWidth
                height: placeholder.implicitHeight
                color: column.environment.windowBackgroundColor
                border.color: TabrelPalette.line
                TabrelPlaceholderView {
                    id: placeholder
                    objectName: "placeholder"
                    anchors.fill: parent
                    environment: column.environment
                }
            }

            Caption { text: "OPEN AT LOGIN, WHEN IT CANNOT HOLD" }
            Rectangle {
                width: 320
                height: loginStatus.implicitHeight
                color: column.environment.windowBackgroundColor
                AutostartStatusView {
                    id: loginStatus
                    objectName: "autostartStatus"
                    width: parent.width
                    controller: gallery.loginController
                    environment: column.environment
                }
            }
        }
    }

    Row {
        id: columns
        readonly property real columnHeight: Math.max(light.implicitHeight, dark.implicitHeight)
        GalleryColumn {
            id: light
            objectName: "lightColumn"
            environment: gallery.lightEnvironment
            heading: "Light"
            height: columns.columnHeight
        }
        GalleryColumn {
            id: dark
            objectName: "darkColumn"
            environment: gallery.darkEnvironment
            heading: "Dark"
            height: columns.columnHeight
        }
    }
}
