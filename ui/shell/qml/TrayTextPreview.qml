import QtQuick
import QtQuick.Controls
import Pellary.Foundation

// The preview of a text-like entry: its whole text, scrolling, selectable.
Rectangle {
    id: preview

    property string text

    width: 360
    height: 240
    color: TabrelPalette.surfaceRaised

    ScrollView {
        anchors.fill: parent
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        contentWidth: availableWidth

        TextEdit {
            objectName: "textPreviewText"
            width: preview.width - 16
            padding: 12
            text: preview.text
            textFormat: TextEdit.PlainText
            wrapMode: TextEdit.Wrap
            readOnly: true
            selectByMouse: true
            font.pixelSize: 12
            color: TabrelPalette.text
            selectionColor: TabrelPalette.accentTint
            selectedTextColor: TabrelPalette.text
        }
    }
}
