import QtQuick
import Pellary.Foundation

// A row of a settings card: the title (and detail) on the left, the control
// in a 240-wide column on the right, aligned to its trailing edge. A note
// under the detail says why a control is off.
Item {
    id: row

    property string title
    property string detail
    property string note
    property bool isReadOnly: false
    default property alias control: controlColumn.data

    width: parent ? parent.width : 480
    implicitHeight: Math.max(44, Math.max(labels.implicitHeight, controlColumn.implicitHeight) + 24)
    height: implicitHeight

    Column {
        id: labels
        objectName: "rowLabels"
        x: 16
        width: Math.max(0, row.width - 32 - 16 - 240)
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            font: row.isReadOnly ? TabrelTypography.body : TabrelTypography.bodyEmphasis
            color: TabrelPalette.text
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "rowDetail"
            width: parent.width
            visible: row.detail !== ""
            text: row.detail
            font: TabrelTypography.caption
            color: TabrelPalette.mutedText
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "rowNote"
            width: parent.width
            visible: row.note !== ""
            text: row.note
            font: TabrelTypography.caption
            color: TabrelPalette.warningForeground
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: row.note
        }
    }

    Row {
        id: controlColumn
        objectName: "rowControl"
        x: row.width - 16 - 240
        width: 240
        anchors.verticalCenter: parent.verticalCenter
        layoutDirection: Qt.RightToLeft
    }
}
