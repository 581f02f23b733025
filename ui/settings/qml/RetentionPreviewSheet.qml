import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Pellary.Foundation

// What a staged change of the retention rules would remove. It only reports
// the user's answer: Escape and "Cancel" cancel, Return and "Save rules"
// confirm; whoever shows it closes it.
Dialog {
    id: sheet

    // The summary line, shown as given.
    property string summary
    // [{id, preview, reason, size}]
    property var removals: []
    property AppearanceEnvironment environment: Appearance

    signal cancelled()
    signal confirmed()

    objectName: "retentionPreviewSheet"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 560
    height: 460
    modal: true
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onRejected: sheet.cancelled()

    background: Rectangle {
        radius: 12
        color: TabrelPalette.surfaceRaised
        border.color: TabrelPalette.line
    }

    contentItem: FocusScope {
        focus: true
        Keys.onReturnPressed: sheet.confirmed()
        Keys.onEnterPressed: sheet.confirmed()

        Column {
            id: stack
            anchors.fill: parent
            spacing: 16

            Text {
                objectName: "previewTitle"
                width: parent.width
                text: qsTr("Review tabrel changes")
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: TabrelPalette.text
            }
            Text {
                id: summaryText
                objectName: "previewSummary"
                width: parent.width
                text: sheet.summary
                textFormat: Text.PlainText
                font.pixelSize: 13
                color: TabrelPalette.mutedText
                wrapMode: Text.Wrap
            }
            Item {
                width: parent.width
                height: stack.height - y - buttons.height - stack.spacing

                ListView {
                    id: list
                    objectName: "previewList"
                    anchors.fill: parent
                    clip: true
                    spacing: 8
                    model: sheet.removals
                    ScrollBar.vertical: ScrollBar {}

                    delegate: Item {
                        required property var modelData

                        objectName: "previewRow"
                        width: ListView.view.width
                        height: 34
                        Accessible.role: Accessible.ListItem
                        Accessible.name: modelData.preview + ", " + modelData.reason + ", " + modelData.size

                        TabrelSymbol {
                            id: trash
                            anchors.verticalCenter: parent.verticalCenter
                            width: 14
                            height: 14
                            name: "trash"
                            color: TabrelPalette.warningForeground
                            Accessible.ignored: true
                        }
                        Column {
                            x: trash.width + 12
                            width: parent.width - x - size.width - 12
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 2

                            Text {
                                objectName: "previewRowText"
                                width: parent.width
                                text: modelData.preview
                                textFormat: Text.PlainText
                                font.family: TabrelTypography.mono.family
                                font.pixelSize: 12
                                color: TabrelPalette.text
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "previewRowReason"
                                width: parent.width
                                text: modelData.reason
                                textFormat: Text.PlainText
                                font.pixelSize: 10
                                color: TabrelPalette.mutedText
                                elide: Text.ElideRight
                                Accessible.ignored: true
                            }
                        }
                        Text {
                            id: size
                            objectName: "previewRowSize"
                            anchors.right: parent.right
                            anchors.rightMargin: 4
                            anchors.verticalCenter: parent.verticalCenter
                            text: modelData.size
                            font.family: TabrelTypography.mono.family
                            font.pixelSize: 10
                            color: TabrelPalette.mutedText
                            Accessible.ignored: true
                        }
                    }
                }

                Column {
                    objectName: "nothingRemoved"
                    visible: sheet.removals.length === 0
                    anchors.centerIn: parent
                    width: parent.width - 48
                    spacing: 8

                    TabrelSymbol {
                        anchors.horizontalCenter: parent.horizontalCenter
                        width: 32
                        height: 32
                        name: "checkmark.shield"
                        color: TabrelPalette.mutedText
                        Accessible.ignored: true
                    }
                    Text {
                        objectName: "nothingRemovedTitle"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("Nothing would be removed")
                        font.pixelSize: 15
                        font.weight: Font.DemiBold
                        color: TabrelPalette.text
                    }
                    Text {
                        objectName: "nothingRemovedDescription"
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        text: qsTr("These rules can be saved without deleting current entries.")
                        font.pixelSize: 12
                        color: TabrelPalette.mutedText
                        wrapMode: Text.Wrap
                    }
                }
            }
            Item {
                id: buttons
                width: parent.width
                height: save.implicitHeight

                SettingsActionButton {
                    objectName: "previewCancel"
                    text: qsTr("Cancel")
                    environment: sheet.environment
                    onClicked: sheet.cancelled()
                }
                SettingsActionButton {
                    id: save
                    objectName: "previewSave"
                    anchors.right: parent.right
                    look: "prominent"
                    text: qsTr("Save rules")
                    environment: sheet.environment
                    onClicked: sheet.confirmed()
                }
            }
        }
    }
}
