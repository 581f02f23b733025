import QtQuick
import Pellary.Foundation

// The page frame of every onboarding step: a symbol, a title and a detail
// above the step's own content. The compact form puts the symbol beside the
// title and leaves the detail out, giving the content more room. Content
// taller than the frame's height is not cut: the frame grows with it, and
// within a taller frame it stands centred.
Item {
    id: layout

    property string symbol
    property string title
    property string detail
    property bool isCompact: false
    default property alias content: contentArea.data

    readonly property real horizontalPadding: 32
    readonly property real verticalPadding: isCompact ? 16 : 32
    readonly property real spacing: isCompact ? 16 : 24
    readonly property real columnWidth: Math.max(0, width - 2 * horizontalPadding)

    implicitWidth: 600
    implicitHeight: column.implicitHeight + 2 * verticalPadding

    Column {
        id: column
        x: layout.horizontalPadding
        y: Math.max(layout.verticalPadding, (layout.height - implicitHeight) / 2)
        width: layout.columnWidth
        spacing: layout.spacing

        Column {
            id: regularHeader
            objectName: "regularHeader"
            visible: !layout.isCompact
            width: parent.width
            spacing: 12

            Rectangle {
                objectName: "symbolTile"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 54
                height: 54
                radius: 14
                color: TabrelPalette.accentTint
                Accessible.ignored: true

                TabrelSymbol {
                    anchors.centerIn: parent
                    width: 26
                    height: 26
                    name: layout.symbol
                    color: TabrelPalette.accentForeground
                }
            }

            Column {
                width: parent.width
                spacing: 8

                Text {
                    objectName: "stepTitle"
                    Accessible.ignored: !visible
                    width: parent.width
                    text: layout.title
                    font: TabrelTypography.display
                    color: TabrelPalette.text
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }

                Text {
                    objectName: "stepDetail"
                    anchors.horizontalCenter: parent.horizontalCenter
                    width: Math.min(520, parent.width)
                    text: layout.detail
                    font: TabrelTypography.body
                    color: TabrelPalette.mutedText
                    horizontalAlignment: Text.AlignHCenter
                    wrapMode: Text.Wrap
                }
            }
        }

        Row {
            id: compactHeader
            objectName: "compactHeader"
            visible: layout.isCompact
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(660, parent.width)
            spacing: 12

            Rectangle {
                objectName: "symbolDisc"
                anchors.verticalCenter: parent.verticalCenter
                width: 32
                height: 32
                radius: 16
                color: TabrelPalette.accentTint
                Accessible.ignored: true

                TabrelSymbol {
                    anchors.centerIn: parent
                    width: 17
                    height: 17
                    name: layout.symbol
                    color: TabrelPalette.accentForeground
                }
            }

            Text {
                objectName: "compactTitle"
                Accessible.ignored: !visible
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, compactHeader.width - 32 - compactHeader.spacing)
                text: layout.title
                font.family: TabrelTypography.headline.family
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: TabrelPalette.text
                elide: Text.ElideRight
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Item {
            id: contentArea
            objectName: "stepContent"
            width: parent.width
            height: childrenRect.height
        }
    }
}
