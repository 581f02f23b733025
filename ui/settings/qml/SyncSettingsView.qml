import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// The Sync page: sync on or off with the sync server's sign-in, what it
// carries, the live state the application reports, the tabrel key, the
// devices, and the repair action.
SettingsPage {
    id: view

    property SettingsViewModel model
    // Saves the sync server's login; without one, saving says it is not connected.
    property SyncServerSignIn signIn: null

    objectName: "syncSettingsView"
    title: qsTr("Sync")
    introduction: qsTr("Sync uses your private sync server database. Content is encrypted again with your Tabrel Key before upload.")

    SyncPageModel {
        id: page
        settings: view.model
        signIn: view.signIn
    }

    SettingsGroup {
        objectName: "syncServerGroup"
        title: qsTr("Sync server")
        environment: view.environment

        SettingsRow {
            title: qsTr("Sync this computer")
            detail: qsTr("No Pellary account is required.")

            SettingsToggle {
                objectName: "syncEnabledToggle"
                label: qsTr("Sync this computer")
                checked: page.isEnabled
                onToggled: {
                    page.isEnabled = checked
                    checked = Qt.binding(() => page.isEnabled)
                }
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Status")
            isReadOnly: true

            SettingsLabel {
                objectName: "syncStatusLabel"
                text: page.statusText
                symbol: page.statusSymbol
                tone: page.statusTone
                environment: view.environment
            }
        }
        SettingsDivider {}
        SettingsValueRow {
            objectName: "lastSyncRow"
            title: qsTr("Last synchronization")
            value: page.lastSyncText
            isMonospaced: true
        }
        SettingsDivider {}
        SettingsValueRow {
            objectName: "entriesRow"
            title: qsTr("Entries")
            value: page.entriesText
            isMonospaced: true
        }
        SettingsDivider {}
        SettingsValueRow {
            objectName: "cloudUseRow"
            title: qsTr("Estimated sync server use")
            value: page.cloudUseText
            isMonospaced: true
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Server address")

            SettingsTextField {
                id: serverAddress
                objectName: "serverAddressField"
                width: 240
                label: qsTr("Server address")
                placeholderText: "https://sync.example.org"
                text: page.serverAddress
                inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("User name")

            SettingsTextField {
                id: userName
                objectName: "userNameField"
                width: 240
                label: qsTr("User name")
                text: page.savedUserName
                inputMethodHints: Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Password")
            detail: qsTr("Kept in your desktop keyring, never in the settings file.")

            SettingsTextField {
                id: password
                objectName: "passwordField"
                width: 240
                label: qsTr("Password")
                echoMode: TextInput.Password
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhHiddenText
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Save sign-in")
            detail: page.signInError

            TabrelButton {
                objectName: "saveSignInButton"
                environment: view.environment
                text: qsTr("Save sign-in")
                onClicked: {
                    page.saveSignIn(serverAddress.text, userName.text, password.text)
                    password.clear()
                }
            }
        }
    }

    SettingsGroup {
        objectName: "connectGroup"
        visible: page.connectGroupVisible
        title: qsTr("Connect your sync server tabrel")
        environment: view.environment

        SettingsRow {
            title: qsTr("A tabrel from another computer was found. Connect to share entries with this computer.")
            isReadOnly: true

            TabrelButton {
                objectName: "connectButton"
                environment: view.environment
                text: page.connectButtonTitle
                onClicked: page.connectCloudTabrel()
            }
        }
    }

    SettingsGroup {
        objectName: "contentGroup"
        title: qsTr("Content and settings")
        environment: view.environment

        SettingsRow {
            title: qsTr("Sync images")

            SettingsToggle {
                objectName: "syncImagesToggle"
                label: qsTr("Sync images")
                enabled: page.isEnabled
                Accessible.description: enabled ? "" : qsTr("Available when \"Sync this computer\" is on.")
                checked: page.syncImages
                onToggled: {
                    page.syncImages = checked
                    checked = Qt.binding(() => page.syncImages)
                }
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Sync files")

            SettingsToggle {
                objectName: "syncFilesToggle"
                label: qsTr("Sync files")
                enabled: page.isEnabled
                Accessible.description: enabled ? "" : qsTr("Available when \"Sync this computer\" is on.")
                checked: page.syncFiles
                onToggled: {
                    page.syncFiles = checked
                    checked = Qt.binding(() => page.syncFiles)
                }
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Keep settings on this computer")
            detail: qsTr("Retention rules and the safe-pattern allowlist will not sync.")

            SettingsToggle {
                objectName: "keepSettingsLocalToggle"
                label: qsTr("Keep settings on this computer")
                enabled: page.isEnabled
                Accessible.description: enabled ? "" : qsTr("Available when \"Sync this computer\" is on.")
                checked: page.keepSettingsLocal
                onToggled: {
                    page.keepSettingsLocal = checked
                    checked = Qt.binding(() => page.keepSettingsLocal)
                }
            }
        }
    }

    SettingsGroup {
        objectName: "tabrelKeyGroup"
        title: qsTr("Tabrel Key")
        footer: qsTr("Without this phrase, nobody can recover your tabrel, including us.")
        environment: view.environment

        SettingsRow {
            title: qsTr("Key status")
            isReadOnly: true

            SettingsLabel {
                objectName: "keyStatusLabel"
                text: page.keyStatusText
                symbol: page.keyStatusSymbol
                tone: page.keyStatusTone
                maximumLineCount: 0
                environment: view.environment
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Recovery phrase")
            detail: qsTr("Pellary shows the phrase once, when it is made. Keep your copy somewhere safe.")
            note: page.recoveryPhraseHelp

            Row {
                spacing: 8

                TabrelButton {
                    objectName: "viewRecoveryPhraseButton"
                    environment: view.environment
                    text: qsTr("View…")
                    enabled: page.canShowRecoveryPhrase
                    Accessible.description: enabled ? "" : page.recoveryPhraseHelp
                    onClicked: page.showRecoveryPhrase()
                }
                TabrelButton {
                    objectName: "regenerateRecoveryPhraseButton"
                    environment: view.environment
                    text: qsTr("Regenerate…")
                    enabled: page.canRegenerateRecoveryPhrase
                    Accessible.description: enabled ? "" : page.recoveryPhraseHelp
                    onClicked: page.regenerateRecoveryPhrase()
                }
            }
        }
    }

    SettingsGroup {
        objectName: "devicesGroup"
        title: qsTr("Devices")
        environment: view.environment

        SettingsValueRow {
            objectName: "noDevicesRow"
            visible: page.devices.length === 0
            height: visible ? implicitHeight : 0
            title: qsTr("No synced devices reported")
            detail: qsTr("Other computers appear here once they sync with this tabrel.")
            value: qsTr("None")
        }
        Repeater {
            model: page.devices

            Column {
                required property var modelData

                objectName: "deviceRow"
                width: parent.width

                SettingsRow {
                    title: modelData.name
                    isReadOnly: true

                    Text {
                        objectName: "deviceLastSeen"
                        text: modelData.lastSeen
                        font: TabrelTypography.caption
                        color: TabrelPalette.mutedText
                    }
                }
                SettingsDivider {
                    objectName: "deviceDivider"
                    visible: !modelData.isLast
                }
            }
        }
    }

    SettingsGroup {
        objectName: "repairGroup"
        title: qsTr("Repair")
        environment: view.environment

        SettingsRow {
            title: qsTr("Rebuild synchronization")
            detail: qsTr("Rechecks local and cloud records without removing your Tabrel Key.")
            note: page.rebuildHelp

            // Disabled buttons take no hover: the help hangs on this wrapper.
            Item {
                objectName: "rebuildWrapper"
                readonly property string helpText: page.rebuildHelp
                width: rebuild.implicitWidth
                height: rebuild.implicitHeight
                ToolTip.visible: rebuildHover.hovered && helpText !== ""
                ToolTip.text: helpText

                TabrelButton {
                    id: rebuild
                    objectName: "rebuildButton"
                    environment: view.environment
                    text: qsTr("Rebuild…")
                    enabled: page.canRebuild
                    Accessible.description: enabled ? "" : page.rebuildHelp
                    onClicked: page.rebuild()
                }
                HoverHandler {
                    id: rebuildHover
                }
            }
        }
    }
}
