import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Pellary.Foundation

// The General page: start at login, the tray icon and list, the search
// window and how a chosen entry is confirmed.
SettingsPage {
    id: view

    property SettingsViewModel model

    objectName: "generalSettingsView"
    title: qsTr("General")
    introduction: qsTr("Choose how Pellary appears and confirms clipboard changes.")

    GeneralPageModel {
        id: page
        settings: view.model
        onConfirmingHideTrayIconChanged: confirmingHideTrayIcon ? hideIconAlert.open() : hideIconAlert.close()
    }

    SettingsGroup {
        objectName: "startupGroup"
        title: qsTr("Startup and tray")
        environment: view.environment

        SettingsRow {
            title: qsTr("Open at login")
            detail: qsTr("Start recording after you sign in to this computer.")

            SettingsToggle {
                id: openAtLogin
                objectName: "openAtLoginToggle"
                label: qsTr("Open at login")
                checked: page.launchAtLogin
                onToggled: {
                    page.launchAtLogin = checked
                    checked = Qt.binding(() => page.launchAtLogin)
                }
            }
        }
        AutostartStatusView {
            objectName: "autostartStatus"
            x: 16
            width: parent.width - 32
            controller: page.autostart
            environment: view.environment
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Show tray icon")
            detail: qsTr("The icon changes while incognito is active.")

            SettingsToggle {
                objectName: "showTrayIconToggle"
                label: qsTr("Show tray icon")
                checked: page.showTrayIcon
                onToggled: {
                    page.requestShowTrayIcon(checked)
                    checked = Qt.binding(() => page.showTrayIcon)
                }
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Recent tray entries")
            detail: qsTr("Number of latest entries shown in the tray window.")

            Row {
                spacing: 8

                Text {
                    objectName: "menuEntryCountText"
                    width: Math.max(30, implicitWidth)
                    anchors.verticalCenter: parent.verticalCenter
                    horizontalAlignment: Text.AlignRight
                    text: page.menuEntryCountText
                    font: TabrelTypography.mono
                    color: TabrelPalette.text
                }
                SpinBox {
                    id: stepper
                    objectName: "menuEntryCountStepper"
                    anchors.verticalCenter: parent.verticalCenter
                    from: 1
                    to: 200
                    stepSize: 1
                    editable: false
                    value: page.menuEntryCount
                    Accessible.name: qsTr("Recent tray entries")
                    onValueModified: {
                        page.setMenuEntryCount(value)
                        value = Qt.binding(() => page.menuEntryCount)
                    }
                    implicitWidth: 64
                    implicitHeight: 24
                    contentItem: Item {}
                    background: Rectangle {
                        radius: 6
                        color: TabrelPalette.surfaceRaised
                        border.color: TabrelPalette.line
                    }
                    down.indicator: Text {
                        x: 0
                        width: stepper.width / 2
                        height: stepper.height
                        text: "\u2212"
                        color: stepper.value > stepper.from ? TabrelPalette.text : TabrelPalette.line
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 14
                    }
                    up.indicator: Text {
                        x: stepper.width / 2
                        width: stepper.width / 2
                        height: stepper.height
                        text: "+"
                        color: stepper.value < stepper.to ? TabrelPalette.text : TabrelPalette.line
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font.pixelSize: 14
                    }
                }
            }
        }
    }

    SettingsGroup {
        objectName: "searchWindowGroup"
        title: qsTr("Search window")
        environment: view.environment

        SettingsRow {
            title: qsTr("Open on")

            SettingsPicker {
                objectName: "windowPlacementPicker"
                label: qsTr("Open on")
                options: page.windowPlacementOptions
                value: page.windowPlacement
                onChosen: value => page.setWindowPlacement(value)
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Row height")

            SettingsPicker {
                objectName: "rowHeightPicker"
                width: 180
                label: qsTr("Row height")
                options: page.rowHeightOptions
                value: page.rowHeight
                onChosen: value => page.setRowHeight(value)
            }
        }
    }

    SettingsGroup {
        objectName: "confirmationGroup"
        title: qsTr("Confirmation")
        environment: view.environment

        SettingsRow {
            title: qsTr("After choosing an entry")

            SettingsPicker {
                objectName: "confirmationPicker"
                width: 210
                label: qsTr("After choosing an entry")
                options: page.confirmationOptions
                value: page.confirmation
                onChosen: value => page.setConfirmation(value)
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Show content in the cycle display")
            detail: qsTr("Displays up to 40 characters. Off by default for privacy.")
            note: page.hudPreviewDisabledReason

            SettingsToggle {
                objectName: "showContentInHUDToggle"
                label: qsTr("Show content in the cycle display")
                enabled: page.hudPreviewEnabled
                Accessible.description: page.hudPreviewDisabledReason
                checked: page.showClipboardPreviewInHUD
                onToggled: {
                    page.showClipboardPreviewInHUD = checked
                    checked = Qt.binding(() => page.showClipboardPreviewInHUD)
                }
            }
        }
    }

    TabrelDialog {
        id: hideIconAlert
        objectName: "hideTrayIconAlert"
        width: Math.min(380, parent ? parent.width - 48 : 380)
        environment: view.environment
        title: qsTr("Hide the tray icon?")
        message: qsTr("Open Pellary with your search shortcut to show Settings again.")
        safeObjectName: "hideTrayIconCancel"
        actionObjectName: "hideTrayIconConfirm"
        actionText: qsTr("Hide icon")
        onRejected: page.cancelHideTrayIcon()
        onAccepted: page.confirmHideTrayIcon()
    }
}
