import QtQuick
import Pellary.Foundation

// Says what keeps "Open at login" from holding, with the way to the autostart
// folder. Shows nothing while the controller has nothing to say.
Item {
    id: statusView

    property AutostartController controller: null
    property AppearanceEnvironment environment: Appearance

    readonly property bool showing: controller !== null && controller.message !== ""

    visible: showing
    implicitWidth: showing ? Math.max(symbol.width + label.spacing + message.implicitWidth, button.implicitWidth) : 0
    implicitHeight: showing ? stack.implicitHeight + 16 : 0

    FontMetrics {
        id: metrics
        font: message.font
    }

    Column {
        id: stack
        y: 8
        width: parent.width
        spacing: 8

        Row {
            id: label
            objectName: "autostartLabel"
            width: parent.width
            spacing: 6

            TabrelSymbol {
                id: symbol
                objectName: "autostartSymbol"
                y: Math.max(0, (metrics.height - height) / 2)
                width: 12
                height: 12
                name: "exclamationmark.triangle"
                color: statusView.environment.secondaryLabelColor
                Accessible.ignored: true
            }

            Text {
                id: message
                objectName: "autostartMessage"
                width: Math.max(0, label.width - symbol.width - label.spacing)
                text: statusView.controller ? statusView.controller.message : ""
                wrapMode: Text.Wrap
                font.pixelSize: 12
                color: statusView.environment.secondaryLabelColor
            }
        }

        TabrelButton {
            id: button
            objectName: "autostartOpenButton"
            environment: statusView.environment
            text: qsTr("Open Autostart Folder")
            onClicked: statusView.controller.openSystemSettings()
        }
    }
}
