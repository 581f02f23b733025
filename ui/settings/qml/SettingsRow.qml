import QtQuick
import Pellary.Foundation

// A row of a settings card: the title (and detail) on the left, the controls
// on the right, aligned to the trailing edge. A wide row keeps a 240-wide
// column for the controls; a narrower one gives the text what the controls
// leave, and when that is too little for the text the controls go under it.
// A note under the detail says why a control is off.
Item {
    id: row

    property string title
    property string detail
    property string note
    property bool isReadOnly: false
    // The text column never gets narrower than this beside the controls.
    property real minimumTextWidth: 140
    // The controls' natural width. Controls that lay themselves out to
    // `controlRoom` give their one-line width here instead.
    property real controlWidth: controlColumn.implicitWidth
    default property alias control: controlColumn.data

    // Inside the row's 16 margins.
    readonly property real room: Math.max(0, width - 32)
    readonly property real controlSlot: Math.max(controlWidth, Math.min(240, room - 16 - 300))
    readonly property bool isStacked: room - 16 - controlSlot < minimumTextWidth
    // The width the controls may take.
    readonly property real controlRoom: isStacked ? room : controlSlot

    width: parent ? parent.width : 480
    implicitHeight: isStacked ? labels.implicitHeight + 8 + controlColumn.implicitHeight + 24
                              : Math.max(44, Math.max(labels.implicitHeight, controlColumn.implicitHeight) + 24)
    height: implicitHeight

    Column {
        id: labels
        objectName: "rowLabels"
        x: 16
        y: row.isStacked ? 12 : Math.round((row.height - height) / 2)
        width: row.isStacked ? row.room : Math.max(0, row.room - 16 - row.controlSlot)
        spacing: 2

        Text {
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            font: row.isReadOnly ? TabrelTypography.body : TabrelTypography.bodyEmphasis
            color: TabrelPalette.text
            wrapMode: Text.Wrap
        }
        // Said beside the control it explains.
        Text {
            objectName: "rowDetail"
            width: parent.width
            visible: row.detail !== ""
            text: row.detail
            font: TabrelTypography.caption
            color: TabrelPalette.mutedText
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !visible
        }
        Text {
            objectName: "rowNote"
            Accessible.ignored: !visible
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
        x: row.width - 16 - width
        y: row.isStacked ? labels.y + labels.height + 8 : Math.round((row.height - height) / 2)
        width: row.controlRoom
        layoutDirection: Qt.RightToLeft
    }
}
