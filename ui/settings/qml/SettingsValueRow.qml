import QtQuick
import Pellary.Foundation

// A read-only row showing a value as given.
SettingsRow {
    id: valueRow

    property string value
    property bool isMonospaced: false

    isReadOnly: true

    Text {
        objectName: "rowValue"
        width: Math.min(implicitWidth, 240)
        text: valueRow.value
        textFormat: Text.PlainText
        font: valueRow.isMonospaced ? TabrelTypography.mono : TabrelTypography.callout
        color: TabrelPalette.mutedText
        horizontalAlignment: Text.AlignRight
        wrapMode: Text.Wrap
    }
}
