import QtQuick
import Pellary.Foundation

// A read-only row showing a value as given.
SettingsRow {
    id: valueRow

    property string value
    property bool isMonospaced: false

    isReadOnly: true
    controlWidth: Math.min(valueText.implicitWidth, 240)

    Text {
        id: valueText
        objectName: "rowValue"
        width: Math.min(implicitWidth, valueRow.controlRoom)
        text: valueRow.value
        textFormat: Text.PlainText
        font: valueRow.isMonospaced ? TabrelTypography.mono : TabrelTypography.callout
        color: TabrelPalette.mutedText
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
    }
}
