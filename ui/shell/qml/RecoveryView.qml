import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pellary.Foundation

// Asks for the 24-word Tabrel Key of the other computer whose tabrel the
// sync server holds, or, when this computer's key already opens it, offers
// to connect. The words live in the view model only while the window shows.
Window {
    id: window

    property QtObject model

    objectName: "cloudRecoveryWindow"
    title: qsTr("Connect your sync server tabrel")
    width: 540
    height: 340
    minimumWidth: 540
    maximumWidth: 540
    minimumHeight: 340
    maximumHeight: 340
    color: TabrelPalette.surfacePrimary

    readonly property bool restoring: model ? model.isRestoring : false

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 16

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: Math.max(titleText.implicitHeight, titleSymbol.height)

            TabrelSymbol {
                id: titleSymbol
                width: 26
                height: 26
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                name: "key.cloud"
                color: TabrelPalette.accentForeground
                Accessible.ignored: true
            }
            Text {
                id: titleText
                objectName: "recoveryTitle"
                anchors.left: titleSymbol.right
                anchors.leftMargin: 10
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("A tabrel from another computer was found")
                font.pixelSize: 17
                font.bold: true
                color: TabrelPalette.text
                wrapMode: Text.Wrap
            }
        }

        Text {
            objectName: "recoveryMessage"
            Layout.fillWidth: true
            text: window.model && window.model.keyIsAvailable
                  ? qsTr("Your Tabrel Key is already available on this computer. Connect to share entries with your other computer. Your local entries will be kept.")
                  : qsTr("Enter the 24-word Tabrel Key from your other computer to share entries. Your entries on this computer will be kept.")
            font.pixelSize: 13
            color: TabrelPalette.text
            wrapMode: Text.Wrap
        }

        TextField {
            id: keyField
            objectName: "recoveryKeyField"
            Layout.fillWidth: true
            visible: window.model ? !window.model.keyIsAvailable : false
            enabled: !window.restoring
            echoMode: TextInput.Password
            placeholderText: qsTr("24-word Tabrel Key")
            placeholderTextColor: TabrelPalette.mutedText
            color: TabrelPalette.text
            font.pixelSize: 13
            selectByMouse: true
            leftPadding: 8
            rightPadding: 8
            focus: visible
            Accessible.name: qsTr("24-word Tabrel Key")
            onTextEdited: window.model.phrase = text
            // Return does nothing here: only "Connect" connects.
            Keys.onReturnPressed: (event) => { event.accepted = true }
            Keys.onEnterPressed: (event) => { event.accepted = true }
            Component.onCompleted: text = window.model ? window.model.phrase : ""

            // The model clears the words (Later, a connection, the window
            // hidden); the field follows.
            Connections {
                target: window.model
                function onPhraseChanged() {
                    if (keyField.text !== window.model.phrase)
                        keyField.text = window.model.phrase
                }
            }

            background: Rectangle {
                implicitHeight: 28
                radius: 6
                antialiasing: true
                color: TabrelPalette.surfaceRaised
                border.color: keyField.activeFocus ? TabrelPalette.accent : TabrelPalette.line
                border.width: keyField.activeFocus ? 2 : 1
            }
        }

        Text {
            objectName: "recoveryError"
            Layout.fillWidth: true
            visible: text.length > 0
            text: window.model ? window.model.errorMessage : ""
            font.pixelSize: 12
            // The danger red, lighter in the dark look to stay readable.
            color: Appearance.dark ? DesignTokens.color.danger : "#C62828"
            wrapMode: Text.Wrap
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Text {
                objectName: "recoveryLaterHint"
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: qsTr("You can also connect later in Settings → Sync.")
                font.pixelSize: 11
                color: TabrelPalette.mutedText
                elide: Text.ElideRight
            }
            TabrelButton {
                objectName: "recoveryLaterButton"
                Layout.alignment: Qt.AlignVCenter
                text: qsTr("Later")
                enabled: window.model ? window.model.laterEnabled : false
                onClicked: window.model.later()
            }
            SettingsActionButton {
                objectName: "recoveryConnectButton"
                Layout.alignment: Qt.AlignVCenter
                look: "prominent"
                text: qsTr("Connect")
                enabled: window.model ? window.model.connectEnabled : false
                onClicked: window.model.connectTabrel()
            }
        }

        RowLayout {
            objectName: "recoveryProgress"
            Layout.fillWidth: true
            visible: window.restoring
            spacing: 8

            BusyIndicator {
                Layout.preferredWidth: 18
                Layout.preferredHeight: 18
                running: window.restoring
            }
            Text {
                text: qsTr("Connecting…")
                font.pixelSize: 12
                color: TabrelPalette.mutedText
            }
        }
    }
}
