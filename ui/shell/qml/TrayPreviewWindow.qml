import QtQuick
import QtQuick.Controls
import Pellary.Foundation

// The preview of one entry of the tray window, by kind: the text, the
// picture, "Loading image…" while it loads, or that there is none, on a
// raised surface of Pellary's palette, light or dark as the look is. Resting
// on it keeps it open like resting on its row.
Window {
    id: preview

    required property TrayMenuViewModel menuModel
    property var entry: null
    readonly property bool isImage: entry !== null && entry.isImage

    flags: Qt.ToolTip | Qt.FramelessWindowHint | Qt.WindowDoesNotAcceptFocus
    width: content.width
    height: content.height
    color: TabrelPalette.surfaceRaised

    Item {
        id: content
        width: preview.isImage ? 320 : 360
        height: !preview.isImage ? 240 : (preview.menuModel.hasPreviewImage ? 300 : 160)

        HoverHandler {
            onHoveredChanged: if (preview.entry) preview.menuModel.hoverChanged(preview.entry.id, hovered)
        }

        Loader {
            anchors.fill: parent
            sourceComponent: !preview.isImage ? textPreview
                             : preview.menuModel.hasPreviewImage ? imagePreview
                             : preview.menuModel.previewIsLoading ? loading : unavailable
        }

        Rectangle {
            anchors.fill: parent
            color: "transparent"
            border.color: TabrelPalette.line
            border.width: 1
        }
    }

    Component {
        id: textPreview
        TrayTextPreview {
            objectName: "textPreview"
            text: preview.entry ? preview.entry.tooltip : ""
        }
    }
    Component {
        id: imagePreview
        TrayImagePreview {
            objectName: "imagePreview"
            source: preview.menuModel.previewImageSource
            sourceAppName: preview.entry ? preview.entry.sourceAppName : ""
            size: preview.entry ? preview.entry.size : ""
        }
    }
    Component {
        id: loading
        Item {
            objectName: "previewLoading"
            Column {
                anchors.centerIn: parent
                spacing: 8
                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: true
                    width: 28
                    height: 28
                    palette.dark: TabrelPalette.accentForeground
                }
                Text {
                    text: qsTr("Loading image…")
                    font: TabrelTypography.caption
                    color: TabrelPalette.mutedText
                }
            }
        }
    }
    Component {
        id: unavailable
        Item {
            objectName: "previewUnavailable"
            Text {
                anchors.centerIn: parent
                width: parent.width - 24
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: qsTr("Preview is not available for this entry.")
                font: TabrelTypography.callout
                color: TabrelPalette.mutedText
            }
        }
    }
}
