import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// A status text with its symbol, in a tone: "secondary", "accent" or
// "warning". The text is its own tooltip.
Row {
    id: label

    property string text
    property string symbol
    property string tone: "secondary"
    property int maximumLineCount: 3
    property AppearanceEnvironment environment: Appearance
    readonly property string toolTip: text

    readonly property color color: tone === "warning" ? TabrelPalette.warningForeground
                                 : tone === "accent" ? TabrelPalette.accentForeground
                                 : TabrelPalette.mutedText

    spacing: 5
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    TabrelSymbol {
        objectName: "labelSymbol"
        width: 13
        height: 13
        anchors.verticalCenter: parent.verticalCenter
        name: label.symbol
        color: label.color
        Accessible.ignored: true
    }
    Text {
        id: labelText
        objectName: "labelText"
        width: Math.min(implicitWidth, 240 - 18)
        text: label.text
        textFormat: Text.PlainText
        font.pixelSize: 11
        font.weight: Font.DemiBold
        color: label.color
        wrapMode: Text.Wrap
        maximumLineCount: label.maximumLineCount
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignRight
        Accessible.ignored: true

        HoverHandler { id: hover }
        ToolTip.visible: hover.hovered && label.toolTip !== ""
        ToolTip.text: label.toolTip
    }
}
