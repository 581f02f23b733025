import QtQuick
import Pellary.Foundation

// An action of the tray window: its label on the accent colour while the
// pointer rests on it (stronger while pressed), clear otherwise.
Item {
    id: button

    property string title
    property string symbol
    property int fontSize: 12
    property bool bold: false
    default property alias trailing: trailingRow.data

    signal activated()

    implicitHeight: 30
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.ignored: !visible
    Accessible.focusable: true
    Accessible.onPressAction: if (enabled) button.activated()
    Keys.onReturnPressed: button.activated()
    Keys.onEnterPressed: button.activated()
    Keys.onSpacePressed: button.activated()

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: TabrelPalette.accent
        opacity: !button.enabled ? 0 : (area.pressed ? 0.22 : (area.containsMouse || button.activeFocus ? 0.13 : 0))
    }

    Row {
        anchors.left: parent.left
        anchors.right: trailingRow.left
        anchors.leftMargin: button.bold ? 14 : 9
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: button.bold ? 10 : 7

        TabrelSymbol {
            anchors.verticalCenter: parent.verticalCenter
            width: button.fontSize + 2
            height: width
            name: button.symbol
            color: button.bold ? TabrelPalette.accent : Appearance.labelColor
            Accessible.ignored: true
        }

        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            font.pixelSize: button.fontSize
            font.weight: button.bold ? Font.DemiBold : Font.Normal
            color: Appearance.labelColor
            elide: Text.ElideRight
        }
    }

    Row {
        id: trailingRow
        anchors.right: parent.right
        anchors.rightMargin: button.bold ? 14 : 9
        anchors.verticalCenter: parent.verticalCenter
    }

    MouseArea {
        id: area
        anchors.fill: parent
        hoverEnabled: true
        enabled: button.enabled
        onClicked: button.activated()
    }
}
