import QtQuick
import Pellary.Foundation

// Tells the user the application is ready, and how to open it.
Item {
    id: placeholder

    property AppearanceEnvironment environment: Appearance

    implicitWidth: Math.max(360, stack.implicitWidth) + 64
    implicitHeight: Math.max(240, stack.implicitHeight) + 64

    Column {
        id: stack
        anchors.centerIn: parent
        spacing: 16

        TabrelSymbol {
            objectName: "placeholderSymbol"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 36
            height: 36
            name: "list.bullet.rectangle.portrait"
            color: TabrelPalette.colorFromHex("#58D6A9")
            Accessible.ignored: true
        }

        Text {
            objectName: "placeholderTitle"
            anchors.horizontalCenter: parent.horizontalCenter
            text: qsTr("Pellary is ready")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: placeholder.environment.labelColor
        }

        // The stored shortcut reads as Linux key names.
        Text {
            objectName: "placeholderShortcut"
            anchors.horizontalCenter: parent.horizontalCenter
            text: TabrelKeycaps.joinedKeyNames(qsTr("⇧⌥Space"), "globalHotkey")
            font.family: TabrelTypography.mono.family
            font.pixelSize: 13
            color: placeholder.environment.secondaryLabelColor
        }
    }
}
