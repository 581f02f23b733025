import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// What a staged change of the retention rules would remove. It only reports
// the user's answer: Escape and "Cancel" cancel, "Save rules" confirms;
// whoever shows it closes it.
TabrelDialog {
    id: sheet

    // The summary line, shown as given.
    property string summary
    // [{id, preview, reason, size}]
    property var removals: []

    signal cancelled()
    signal confirmed()

    objectName: "retentionPreviewSheet"
    width: Math.min(560, parent ? parent.width - 48 : 560)
    title: qsTr("Review tabrel changes")
    message: sheet.summary
    safeObjectName: "previewCancel"
    actionObjectName: "previewSave"
    actionText: qsTr("Save rules")
    actionCloses: false
    onActionPressed: sheet.confirmed()
    onRejected: sheet.cancelled()

    Item {
        width: parent.width
        height: 260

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
                        color: sheet.titleColor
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
                        color: sheet.messageColor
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
                    color: sheet.messageColor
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
                color: sheet.messageColor
                Accessible.ignored: true
            }
            Text {
                objectName: "nothingRemovedTitle"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("Nothing would be removed")
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: sheet.titleColor
            }
            Text {
                objectName: "nothingRemovedDescription"
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: qsTr("These rules can be saved without deleting current entries.")
                font.pixelSize: 12
                color: sheet.messageColor
                wrapMode: Text.Wrap
            }
        }
    }
}
