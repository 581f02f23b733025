import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// The Tabrel page: retention limits and rules edited in a draft, previewed
// and stored only on confirmation; the store's usage and its maintenance.
SettingsPage {
    id: view

    property SettingsViewModel model

    objectName: "tabrelSettingsView"
    title: qsTr("Tabrel")
    introduction: qsTr("Set visible retention rules. Potential removals are always previewed before a rule is saved.")

    TabrelPageModel {
        id: page
        settings: view.model
        onHasPreviewChanged: hasPreview ? previewSheet.open() : previewSheet.close()
        onShowDeleteConfirmationChanged: showDeleteConfirmation ? deleteSheet.open() : deleteSheet.close()
    }
    Component.onCompleted: {
        if (page.hasPreview) previewSheet.open()
    }

    SettingsGroup {
        objectName: "globalLimitsGroup"
        title: qsTr("Global limits")
        footer: qsTr("When a limit is reached, Pellary automatically removes the oldest unpinned entries first. Pinned entries are never evicted.")
        environment: view.environment

        SettingsRow {
            title: qsTr("Maximum entries")

            SettingsPicker {
                objectName: "maximumEntriesPicker"
                width: 150
                label: qsTr("Maximum entries")
                options: page.maximumEntriesOptions
                value: page.maximumEntries
                onChosen: value => page.setMaximumEntries(value)
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Default lifetime")
            detail: qsTr("For every type whose own lifetime below is Never.")

            SettingsPicker {
                objectName: "defaultLifetimePicker"
                width: 130
                label: qsTr("Lifetime")
                options: page.durationOptions
                value: page.defaultDuration
                onChosen: value => page.setDefaultDuration(value)
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Maximum storage")

            SettingsPicker {
                objectName: "maximumStoragePicker"
                width: 150
                label: qsTr("Maximum storage")
                options: page.maximumStorageOptions
                value: page.maximumStorage
                onChosen: value => page.setMaximumStorage(value)
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Maximum per entry")

            Row {
                spacing: 8

                Text {
                    objectName: "maximumEntryMegabytesText"
                    anchors.verticalCenter: parent.verticalCenter
                    text: page.maximumEntryMegabytesText
                    font: TabrelTypography.mono
                    color: TabrelPalette.text
                }
                SpinBox {
                    id: stepper
                    objectName: "maximumEntryMegabytesStepper"
                    anchors.verticalCenter: parent.verticalCenter
                    from: 1
                    to: 500
                    stepSize: 1
                    editable: false
                    value: page.maximumEntryMegabytes
                    Accessible.name: qsTr("Maximum size per entry")
                    Accessible.description: page.maximumEntryMegabytesText
                    onValueModified: {
                        page.setMaximumEntryMegabytes(value)
                        value = Qt.binding(() => page.maximumEntryMegabytes)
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
        objectName: "kindRulesGroup"
        title: qsTr("Rules by type")
        footer: qsTr("A type whose lifetime is Never follows the default lifetime above. The recommended preset keeps images for 30 days, files for 7 days, and everything else for the default lifetime.")
        environment: view.environment

        Repeater {
            model: page.kindRuleCount

            Column {
                id: kindRow
                required property int index
                readonly property var rule: page.kindRules[index] || ({})

                objectName: "kindRuleRow"
                width: parent.width

                SettingsRow {
                    title: kindRow.rule.title || ""

                    Row {
                        spacing: 12

                        SettingsToggle {
                            objectName: "kindStoredToggle"
                            anchors.verticalCenter: parent.verticalCenter
                            label: qsTr("Store %1").arg(kindRow.rule.title || "")
                            checked: kindRow.rule.isStored === true
                            onToggled: {
                                page.setKindStored(kindRow.index, checked)
                                checked = Qt.binding(() => kindRow.rule.isStored === true)
                            }
                        }
                        SettingsPicker {
                            objectName: "kindLifetimePicker"
                            width: 120
                            label: qsTr("%1 lifetime").arg(kindRow.rule.title || "")
                            enabled: kindRow.rule.isStored === true
                            opacity: enabled ? 1 : 0.5
                            options: page.durationOptions
                            value: kindRow.rule.duration || ""
                            onChosen: value => page.setKindDuration(kindRow.index, value)
                        }
                    }
                }
                SettingsDivider {}
            }
        }
        Item {
            width: parent.width
            height: presetButton.implicitHeight + 24

            SettingsActionButton {
                id: presetButton
                objectName: "recommendedPresetButton"
                anchors.right: parent.right
                anchors.rightMargin: 12
                anchors.verticalCenter: parent.verticalCenter
                isLink: true
                text: qsTr("Use recommended preset")
                environment: view.environment
                onClicked: page.useRecommendedPreset()
            }
        }
    }

    SettingsGroup {
        objectName: "appRulesGroup"
        title: qsTr("Rules by source app")
        footer: qsTr("Only applications Pellary has seen copying appear here. Under Wayland no copy names its application, so these rules do not apply there.")
        environment: view.environment

        Row {
            objectName: "noSourceApplications"
            visible: page.appRuleCount === 0
            height: visible ? implicitHeight : 0
            padding: 16
            spacing: 12

            TabrelSymbol {
                width: 16
                height: 16
                anchors.verticalCenter: parent.verticalCenter
                name: "app.dashed"
                color: TabrelPalette.mutedText
                Accessible.ignored: true
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: qsTr("No source applications observed yet.")
                font.pixelSize: 12
                color: TabrelPalette.mutedText
            }
        }
        Repeater {
            model: page.appRuleCount

            Column {
                id: appRow
                required property int index
                readonly property var rule: page.appRules[index] || ({})

                objectName: "appRuleRow"
                width: parent.width

                SettingsRow {
                    title: appRow.rule.appName || ""

                    Row {
                        spacing: 8

                        SettingsPicker {
                            objectName: "appActionPicker"
                            width: 120
                            label: qsTr("%1 action").arg(appRow.rule.appName || "")
                            options: page.actionOptions
                            value: appRow.rule.action || ""
                            onChosen: value => page.setAppAction(appRow.index, value)
                        }
                        SettingsPicker {
                            objectName: "appLifetimePicker"
                            width: 112
                            label: qsTr("%1 lifetime").arg(appRow.rule.appName || "")
                            options: page.durationOptions
                            value: appRow.rule.duration || ""
                            onChosen: value => page.setAppDuration(appRow.index, value)
                        }
                    }
                }
                SettingsDivider {
                    visible: appRow.index < page.appRuleCount - 1
                }
            }
        }
    }

    SettingsGroup {
        objectName: "storageGroup"
        title: qsTr("Storage")
        environment: view.environment

        SettingsRow {
            objectName: "storageMeterRow"
            visible: !page.hasUsage
            height: visible ? implicitHeight : 0
            title: qsTr("Storage meter")
            detail: qsTr("Usage appears when the encrypted store is connected.")

            Text {
                text: qsTr("Unavailable")
                font.pixelSize: 11
                font.weight: Font.Medium
                color: TabrelPalette.mutedText
            }
        }
        Column {
            objectName: "usageMeter"
            visible: page.hasUsage
            height: visible ? implicitHeight : 0
            x: 16
            width: parent.width - 32
            topPadding: 16
            bottomPadding: 16
            spacing: 12

            Item {
                width: parent.width
                height: usageHeader.implicitHeight

                Text {
                    id: usageHeader
                    objectName: "usageHeader"
                    text: page.usageHeader
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: TabrelPalette.text
                }
                Text {
                    objectName: "usageTotal"
                    anchors.right: parent.right
                    text: page.usageTotal
                    font.family: TabrelTypography.mono.family
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: TabrelPalette.text
                }
            }
            Repeater {
                model: page.usageLines

                Item {
                    required property var modelData

                    objectName: "usageLine"
                    width: parent.width
                    height: kindTitle.implicitHeight

                    Text {
                        id: kindTitle
                        text: modelData.title
                        font.pixelSize: 11
                        color: TabrelPalette.text
                    }
                    Text {
                        objectName: "usageLineBytes"
                        anchors.right: parent.right
                        text: modelData.bytes
                        font.family: TabrelTypography.mono.family
                        font.pixelSize: 11
                        color: TabrelPalette.mutedText
                    }
                }
            }
        }
    }

    SettingsGroup {
        objectName: "dataGroup"
        title: qsTr("Data")
        environment: view.environment

        SettingsRow {
            title: qsTr("Compact encrypted database")
            detail: qsTr("Reclaims free database pages after the computer has been idle.")
            note: page.compressHelp

            SettingsHelpWrapper {
                objectName: "compactWrapper"
                helpText: page.compressHelp

                SettingsActionButton {
                    objectName: "compactButton"
                    environment: view.environment
                    text: qsTr("Compact")
                    enabled: page.canCompress
                    Accessible.description: enabled ? "" : page.compressHelp
                    onClicked: page.compress()
                }
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Export encrypted JSON")
            detail: qsTr("Choose a destination in the file chooser.")
            note: page.exportHelp

            SettingsHelpWrapper {
                objectName: "exportWrapper"
                helpText: page.exportHelp

                SettingsActionButton {
                    objectName: "exportButton"
                    environment: view.environment
                    text: qsTr("Export…")
                    enabled: page.canExport
                    Accessible.description: enabled ? "" : page.exportHelp
                    onClicked: page.exportTabrel()
                }
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Import encrypted JSON")
            detail: qsTr("Existing entries remain in your tabrel.")
            note: page.importHelp

            SettingsHelpWrapper {
                objectName: "importWrapper"
                helpText: page.importHelp

                SettingsActionButton {
                    objectName: "importButton"
                    environment: view.environment
                    text: qsTr("Import…")
                    enabled: page.canImport
                    Accessible.description: enabled ? "" : page.importHelp
                    onClicked: page.importTabrel()
                }
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("Delete the entire tabrel")
            detail: qsTr("This permanently removes local entries and synced copies.")
            note: page.deleteHelp

            SettingsHelpWrapper {
                objectName: "deleteWrapper"
                helpText: page.deleteHelp

                SettingsActionButton {
                    objectName: "deleteAllButton"
                    environment: view.environment
                    look: "destructive"
                    text: qsTr("Delete all…")
                    enabled: page.canDelete
                    Accessible.description: enabled ? "" : page.deleteHelp
                    onClicked: page.requestDelete()
                }
            }
        }
    }

    Item {
        objectName: "reviewBar"
        width: Math.min(parent ? parent.width : 640, 640)
        height: Math.max(reviewButton.implicitHeight, staleColumn.implicitHeight, reviewReason.implicitHeight)

        Column {
            id: staleColumn
            objectName: "staleDraft"
            visible: page.rulesChangedElsewhere
            width: parent.width - reviewButton.width - 16
            spacing: 4

            Text {
                objectName: "staleDraftMessage"
                width: parent.width
                text: qsTr("The saved rules changed since you opened this page.")
                font: TabrelTypography.caption
                color: TabrelPalette.warningForeground
                wrapMode: Text.Wrap
            }
            SettingsActionButton {
                objectName: "reloadRulesButton"
                isLink: true
                environment: view.environment
                text: qsTr("Reload rules")
                onClicked: page.reloadRules()
            }
        }
        SettingsActionButton {
            id: reviewButton
            objectName: "reviewButton"
            anchors.right: parent.right
            anchors.top: parent.top
            look: "prominent"
            environment: view.environment
            text: qsTr("Review changes")
            enabled: page.reviewEnabled
            Accessible.description: enabled ? qsTr("Shows entries that would be removed before saving")
                                            : page.reviewDisabledReason
            onClicked: page.review()
        }
        // Greyed, the button says why beside it.
        Text {
            id: reviewReason
            objectName: "reviewDisabledReason"
            visible: !page.rulesChangedElsewhere && text !== ""
            width: staleColumn.width
            anchors.verticalCenter: reviewButton.verticalCenter
            text: page.reviewDisabledReason
            font: TabrelTypography.caption
            color: TabrelPalette.mutedText
            horizontalAlignment: Text.AlignRight
            wrapMode: Text.Wrap
            Accessible.ignored: true
        }
    }

    RetentionPreviewSheet {
        id: previewSheet
        environment: view.environment
        summary: page.previewSummary
        removals: page.previewRemovals
        onCancelled: page.cancelPreview()
        onConfirmed: page.savePreview()
    }

    DeleteTabrelConfirmationView {
        id: deleteSheet
        pageModel: page
        environment: view.environment
    }
}
