import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pellary.Foundation

// The pane beside the list: the first selected entry's kind, masking, text
// or image, its details and what Enter does with it.
Rectangle {
    id: preview

    required property TabrelSearchViewAdapter adapter
    property AppearanceEnvironment environment: Appearance

    readonly property string body: adapter.previewBody

    color: TabrelPalette.surfaceRaised

    // Nothing selected.
    Column {
        objectName: "previewPlaceholder"
        Accessible.ignored: !visible
        anchors.centerIn: parent
        visible: preview.body === "placeholder"
        spacing: 8
        Accessible.role: Accessible.StaticText
        // Only the shown body reads the text: a hidden item still lays out
        // whatever it is given, and an entry's preview is hundreds of lines.
        Accessible.name: preview.body === "placeholder" ? preview.adapter.previewText : ""

        TabrelSymbol {
            anchors.horizontalCenter: parent.horizontalCenter
            width: 24
            height: 24
            name: "doc.text.magnifyingglass"
            color: TabrelPalette.mutedText
            Accessible.ignored: true
        }
        Text {
            anchors.horizontalCenter: parent.horizontalCenter
            text: preview.body === "placeholder" ? preview.adapter.previewText : ""
            font: TabrelTypography.body
            color: TabrelPalette.mutedText
            Accessible.ignored: true
        }
    }

    ColumnLayout {
        objectName: "previewContent"
        anchors.fill: parent
        anchors.margins: 16
        visible: preview.body !== "placeholder"
        spacing: 12
        Accessible.role: Accessible.Grouping
        Accessible.name: qsTr("Entry preview")

        Row {
            objectName: "previewHeader"
            spacing: 8
            Accessible.role: Accessible.Heading
            Accessible.name: [preview.adapter.previewKindBadge, preview.adapter.previewMaskBadge]
                .filter(part => part !== "").join(", ")

            Rectangle {
                height: 18
                width: kindText.implicitWidth + 14
                radius: height / 2
                antialiasing: true
                color: TabrelPalette.accentTint
                Accessible.ignored: true

                Text {
                    id: kindText
                    objectName: "previewKindBadge"
                    anchors.centerIn: parent
                    text: preview.adapter.previewKindBadge
                    font.family: TabrelTypography.mono.family
                    font.pixelSize: 9
                    font.weight: Font.Bold
                    font.letterSpacing: 0.5
                    color: TabrelPalette.accentForeground
                }
            }

            Rectangle {
                visible: preview.adapter.previewMaskBadge !== ""
                height: 18
                width: maskRow.implicitWidth + 14
                radius: height / 2
                antialiasing: true
                color: TabrelPalette.warningTint
                Accessible.ignored: true

                Row {
                    id: maskRow
                    anchors.centerIn: parent
                    spacing: 4

                    TabrelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 9
                        height: 9
                        name: preview.adapter.previewMaskSymbol
                        color: TabrelPalette.warningForeground
                    }
                    Text {
                        objectName: "previewMaskBadge"
                        anchors.verticalCenter: parent.verticalCenter
                        text: preview.adapter.previewMaskBadge
                        font: TabrelTypography.label
                        color: TabrelPalette.warningForeground
                    }
                }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            ScrollView {
                objectName: "previewTextScroll"
                anchors.fill: parent
                visible: preview.body === "text"
                ScrollBar.vertical.policy: ScrollBar.AsNeeded

                // The scroll view sizes itself by its one child's implicit
                // size; asked of the text, that lays the whole preview out a
                // second time without wrapping at every new text. The text's
                // width is set, so this item gives that instead.
                Item {
                    implicitWidth: previewText.width
                    implicitHeight: previewText.height

                    TextEdit {
                        id: previewText
                        objectName: "previewText"
                        width: preview.width - 32
                        text: preview.body === "text" ? preview.adapter.previewText : ""
                        textFormat: TextEdit.PlainText
                        readOnly: true
                        selectByMouse: true
                        // The entry's text (or what stands in for it) for a
                        // screen reader to read, as a read-only field.
                        Accessible.role: Accessible.EditableText
                        Accessible.name: qsTr("Entry text")
                        Accessible.readOnly: true
                        Accessible.ignored: !visible
                        wrapMode: preview.adapter.previewWrapsAnywhere ? TextEdit.WrapAnywhere : TextEdit.Wrap
                        font.pointSize: 12.5 * 72 / (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96)
                        font.family: preview.adapter.previewMonospaced ? TabrelTypography.mono.family
                                                                       : TabrelTypography.body.family
                        color: TabrelPalette.text
                        selectionColor: TabrelPalette.accentTint
                        selectedTextColor: TabrelPalette.text
                    }
                }
            }

            Image {
                objectName: "previewImage"
                Accessible.ignored: !visible
                anchors.fill: parent
                visible: preview.body === "image"
                source: preview.body === "image" ? preview.adapter.previewImageSource : ""
                fillMode: Image.PreserveAspectFit
                cache: false
                Accessible.role: Accessible.Graphic
                Accessible.name: qsTr("Image preview")
            }

            Column {
                objectName: "previewLoading"
                anchors.centerIn: parent
                visible: preview.body === "loading"
                spacing: 6

                BusyIndicator {
                    anchors.horizontalCenter: parent.horizontalCenter
                    running: parent.visible
                    implicitWidth: 28
                    implicitHeight: 28
                    Accessible.ignored: true
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: preview.body === "loading" ? preview.adapter.previewText : ""
                    font: TabrelTypography.caption
                    color: TabrelPalette.mutedText
                }
            }

            Text {
                objectName: "previewUnavailable"
                anchors.centerIn: parent
                width: parent.width
                visible: preview.body === "unavailable"
                text: visible ? preview.adapter.previewText : ""
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                font: TabrelTypography.callout
                color: TabrelPalette.mutedText
            }
        }

        TabrelCard {
            objectName: "previewDetails"
            Layout.fillWidth: true
            implicitHeight: details.implicitHeight
            fill: TabrelPalette.surfacePrimary
            stroke: TabrelPalette.line
            radius: 8
            isEmphasized: false
            environment: preview.environment

            Column {
                id: details
                width: parent.width

                Repeater {
                    model: preview.adapter.previewDetails

                    Column {
                        required property var modelData
                        required property int index

                        width: details.width

                        Rectangle {
                            visible: index > 0
                            width: parent.width
                            height: 1
                            color: TabrelPalette.line
                        }
                        Item {
                            objectName: "detailRow"
                            width: parent.width
                            height: 26
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData.accessibilityLabel

                            Text {
                                id: detailTitle
                                anchors.left: parent.left
                                anchors.leftMargin: 8
                                anchors.verticalCenter: parent.verticalCenter
                                text: modelData.title
                                font: TabrelTypography.label
                                color: TabrelPalette.mutedText
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "detailValue"
                                anchors.left: detailTitle.right
                                anchors.leftMargin: 8
                                anchors.right: parent.right
                                anchors.rightMargin: 8
                                anchors.baseline: detailTitle.baseline
                                text: modelData.value
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignRight
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                                font: TabrelTypography.monoCaption
                                color: TabrelPalette.text
                                Accessible.ignored: true
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            objectName: "previewFooter"
            Layout.fillWidth: true
            spacing: 8
            Accessible.role: Accessible.StaticText
            Accessible.name: preview.adapter.previewFooterHint

            TabrelKeycap {
                text: TabrelKeycaps.displayText("⏎", "window")
                size: "small"
                isOnAccent: false
                environment: preview.environment
            }
            Text {
                objectName: "previewFooterHint"
                Layout.fillWidth: true
                text: preview.adapter.previewFooterHint
                wrapMode: Text.Wrap
                font: TabrelTypography.label
                color: TabrelPalette.mutedText
                Accessible.ignored: true
            }
        }
    }
}
