import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// The Shortcuts page: the four global shortcuts, edited as text and bound
// when an edit ends, and the fixed keys of the search window.
SettingsPage {
    id: view

    property SettingsViewModel model
    // Binds edited shortcuts; without one, edits are only stored.
    property GlobalShortcutRegistrar registrar: null

    objectName: "shortcutSettingsView"
    title: qsTr("Shortcuts")
    introduction: qsTr("Set global shortcuts. Pellary listens only for these keys, never to the rest of your typing.")

    ShortcutsPageModel {
        id: page
        settings: view.model
        registrar: view.registrar
    }

    SettingsGroup {
        objectName: "globalShortcutsGroup"
        title: qsTr("Global shortcuts")
        footer: qsTr("Pellary checks conflicts between its own shortcuts immediately and says when another program already holds one.")
        environment: view.environment

        // By position, so that an edit updates the row in place and its field keeps the focus.
        Repeater {
            model: page.rows.length

            Column {
                id: shortcutRow

                required property int index
                readonly property var row: page.rows[index] || ({})

                objectName: "shortcutRow"
                width: parent.width

                SettingsRow {
                    id: settingsRow
                    title: shortcutRow.row.title || ""
                    controlWidth: keycaps.width + 8 + field.width

                    // On one line when the row has room; else the keycaps wrap under the field.
                    Flow {
                        objectName: "shortcutControls"
                        width: Math.min(settingsRow.controlWidth, settingsRow.controlRoom)
                        spacing: 8
                        layoutDirection: Qt.RightToLeft

                        SettingsTextField {
                            id: field
                            objectName: "shortcutField"
                            // Wide enough for "Ctrl+Shift+Alt+Space".
                            width: 176
                            placeholderText: qsTr("Shortcut")
                            font: TabrelTypography.mono
                            horizontalAlignment: TextInput.AlignRight
                            label: shortcutRow.row.accessibilityLabel || ""
                            text: shortcutRow.row.fieldText || ""
                            onTextEdited: page.edit(shortcutRow.row.id, text)
                            onEditingFinished: page.commit(shortcutRow.row.id)
                        }
                        TabrelKeycapRow {
                            id: keycaps
                            objectName: "shortcutKeycaps"
                            height: field.height
                            shortcut: shortcutRow.row.keyEquivalent || ""
                            size: "small"
                            keyContext: "globalHotkey"
                            opacity: shortcut === "" ? 0 : 1
                            environment: view.environment
                        }
                    }
                }
                ShortcutMessage {
                    objectName: "shortcutConflict"
                    Accessible.ignored: !visible
                    text: shortcutRow.row.conflictDescription || ""
                }
                ShortcutMessage {
                    objectName: "shortcutRegistration"
                    Accessible.ignored: !visible
                    text: shortcutRow.row.registrationMessage || ""
                }
                SettingsDivider {}
            }
        }

        Item {
            width: parent.width
            height: restore.implicitHeight + 16

            TabrelButton {
                id: restore
                objectName: "restoreDefaultsButton"
                anchors.right: parent.right
                anchors.rightMargin: 16
                anchors.verticalCenter: parent.verticalCenter
                isLink: true
                environment: view.environment
                text: qsTr("Restore defaults")
                onClicked: page.restoreDefaults()
            }
        }
    }

    SettingsGroup {
        objectName: "searchWindowKeysGroup"
        title: qsTr("Search window keys")
        footer: qsTr("These keys work while the search window is open and cannot be reassigned.")
        environment: view.environment

        Repeater {
            model: page.searchWindowKeys

            Column {
                required property var modelData
                required property int index

                objectName: "searchWindowKeyRow"
                width: parent.width

                SettingsRow {
                    title: modelData.action
                    isReadOnly: true

                    TabrelKeycapRow {
                        id: keys
                        shortcut: modelData.key
                        size: "small"
                        keyContext: "window"
                        environment: view.environment
                        // Read as what the keys do, then the keys.
                        accessibilityDescription: qsTr("%1: %2").arg(modelData.action).arg(keys.joinedKeyNames)
                    }
                }
                SettingsDivider {
                    visible: index < page.searchWindowKeys.length - 1
                }
            }
        }
    }

    component ShortcutMessage: Item {
        id: message

        property string text

        visible: text !== ""
        width: parent ? parent.width : 0
        height: visible ? messageLabel.height + 12 : 0
        Accessible.role: Accessible.StaticText
        Accessible.name: text

        Row {
            id: messageLabel
            x: 16
            width: parent.width - 32
            spacing: 5

            TabrelSymbol {
                y: 2
                width: 11
                height: 11
                name: "exclamationmark.triangle.fill"
                color: TabrelPalette.warningForeground
                Accessible.ignored: true
            }
            Text {
                objectName: "messageText"
                width: parent.width - 16
                text: message.text
                font: TabrelTypography.caption
                color: TabrelPalette.warningForeground
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }
        }
    }
}
