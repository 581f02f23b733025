import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Pellary.Foundation

// The Privacy page: presets, the rule of each sensitive category, the
// password-manager notice, ignored applications, incognito defaults and safe
// patterns. Every control writes the document at once.
SettingsPage {
    id: view

    property SettingsViewModel model

    objectName: "privacySettingsView"
    title: qsTr("Privacy")
    introduction: qsTr("Choose what happens when clipboard content looks sensitive. The strictest matching rule always wins.")

    PrivacyPageModel {
        id: page
        settings: view.model
        onConfirmingStoreEverythingChanged: confirmingStoreEverything ? storeEverythingAlert.open()
                                                                      : storeEverythingAlert.close()
        onPendingPasswordManagerActionChanged: pendingPasswordManagerAction !== "" ? passwordManagerAlert.open()
                                                                                   : passwordManagerAlert.close()
    }

    SettingsGroup {
        objectName: "presetsGroup"
        title: qsTr("Presets")
        footer: qsTr("You can adjust every category after choosing a preset.")
        environment: view.environment

        // Three cards in a line when each can hold its title, else one under
        // another. They are one radio group, as in the welcome window: Tab
        // stops on the chosen card, the arrows choose the next one, Space
        // chooses the focused one.
        Grid {
            id: cards
            objectName: "presetCards"

            readonly property real widestCard: {
                let widest = 0
                for (let i = 0; i < page.presets.length; ++i)
                    widest = Math.max(widest, presetMetrics.advanceWidth(page.presets[i].title))
                return Math.ceil(widest) + 13 + 8 + 24
            }
            readonly property bool isInLine: (width - 2 * spacing) / 3 >= widestCard
            readonly property bool noneChosen: page.presets.every(preset => !preset.selected)

            // Focuses the neighbouring card, wrapping round, and chooses it
            // (the store-everything card asks first).
            function move(from, step) {
                const next = (from + step + presetCards.count) % presetCards.count
                const card = presetCards.itemAt(next)
                if (!card)
                    return
                card.forceActiveFocus(Qt.TabFocusReason)
                page.selectPreset(card.preset.value)
            }

            x: 12
            width: parent.width - 24
            topPadding: 12
            bottomPadding: 12
            spacing: 8
            columns: isInLine ? 3 : 1
            Accessible.role: Accessible.Grouping
            Accessible.name: qsTr("Privacy preset")

            FontMetrics {
                id: presetMetrics
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }

            Repeater {
                id: presetCards
                // By count: the cards stay the same items while the choice
                // changes, so the focus stays on the one chosen.
                model: page.presets.length

                T.RadioButton {
                    id: card
                    required property int index
                    readonly property var preset: page.presets[index] || ({})
                    readonly property bool isChosen: preset.selected === true

                    objectName: "presetCard"
                    width: cards.isInLine ? (cards.width - 2 * cards.spacing) / 3 : cards.width
                    height: 32
                    text: preset.title || ""
                    Accessible.role: Accessible.RadioButton
                    Accessible.name: text
                    // The button itself says it is the chosen one (the
                    // control overrides Accessible.checked); the group's
                    // choice is the model's, not the buttons' own.
                    autoExclusive: false
                    checked: isChosen
                    focusPolicy: isChosen || (cards.noneChosen && index === 0) ? Qt.StrongFocus : Qt.ClickFocus
                    // A click or Space toggles; the model decides (a question may come first).
                    onToggled: checked = Qt.binding(() => card.isChosen)
                    onClicked: page.selectPreset(preset.value)
                    Keys.onUpPressed: cards.move(index, -1)
                    Keys.onLeftPressed: cards.move(index, LayoutMirroring.enabled ? 1 : -1)
                    Keys.onDownPressed: cards.move(index, 1)
                    Keys.onRightPressed: cards.move(index, LayoutMirroring.enabled ? -1 : 1)

                    indicator: null
                    background: TabrelCard {
                        objectName: "presetCardBackground"
                        radius: 8
                        fill: card.isChosen ? TabrelPalette.accentTint : TabrelPalette.surfaceRaised
                        stroke: card.isChosen ? TabrelPalette.accentForeground : TabrelPalette.line
                        isEmphasized: card.isChosen
                        environment: view.environment
                    }
                    contentItem: Item {
                        Row {
                            anchors.centerIn: parent
                            spacing: 8

                            TabrelSymbol {
                                objectName: "presetSymbol"
                                width: 13
                                height: 13
                                anchors.verticalCenter: parent.verticalCenter
                                name: card.preset.symbol || ""
                                color: card.isChosen ? TabrelPalette.accentForeground : TabrelPalette.mutedText
                                Accessible.ignored: true
                            }
                            Text {
                                objectName: "presetTitle"
                                anchors.verticalCenter: parent.verticalCenter
                                text: card.text
                                font.pixelSize: 12
                                font.weight: card.isChosen ? Font.DemiBold : Font.Medium
                                color: TabrelPalette.text
                            }
                        }
                    }
                }
            }
        }
    }

    SettingsGroup {
        objectName: "categoriesGroup"
        title: qsTr("Sensitive categories")
        footer: qsTr("When more than one category matches, the strictest action and shortest lifetime are used.")
        environment: view.environment

        Repeater {
            model: page.categoryRuleCount

            Column {
                id: categoryRow
                required property int index
                readonly property var rule: page.categoryRules[index] || ({})

                objectName: "categoryRow"
                width: parent.width

                Column {
                    x: 16
                    width: parent.width - 32
                    topPadding: 12
                    bottomPadding: 12
                    spacing: 8

                    // The segments go under the name when the two do not fit side by side.
                    Item {
                        id: ruleLine
                        readonly property bool isStacked: width - segments.width - 16 < 160

                        width: parent.width
                        height: isStacked ? labels.implicitHeight + 8 + segments.height
                                          : Math.max(labels.implicitHeight, segments.height)

                        Column {
                            id: labels
                            width: ruleLine.isStacked ? parent.width : parent.width - segments.width - 16
                            spacing: 2

                            Text {
                                objectName: "categoryTitle"
                                width: parent.width
                                text: categoryRow.rule.title || ""
                                font: TabrelTypography.bodyEmphasis
                                color: TabrelPalette.text
                                wrapMode: Text.Wrap
                            }
                            Text {
                                objectName: "categoryExample"
                                width: parent.width
                                text: categoryRow.rule.example || ""
                                textFormat: Text.PlainText
                                font: TabrelTypography.monoCaption
                                color: TabrelPalette.mutedText
                                elide: Text.ElideMiddle
                                maximumLineCount: 1
                            }
                        }
                        Row {
                            id: segments
                            objectName: "actionSegments"
                            anchors.right: parent.right
                            y: ruleLine.isStacked ? labels.implicitHeight + 8 : 0
                            width: Math.min(300, parent.width)
                            height: 26
                            Accessible.role: Accessible.PageTabList
                            Accessible.name: qsTr("Storage action for %1").arg(categoryRow.rule.title || "")

                            Repeater {
                                model: page.actionOptions

                                AbstractButton {
                                    id: segment
                                    required property var modelData
                                    required property int index
                                    readonly property bool selected: categoryRow.rule.action === modelData.value

                                    objectName: "actionSegment"
                                    width: segments.width / 3
                                    height: segments.height
                                    text: modelData.title
                                    Accessible.role: Accessible.PageTab
                                    Accessible.name: qsTr("%1: %2").arg(modelData.title).arg(categoryRow.rule.title || "")
                                    Accessible.selected: selected
                                    onClicked: page.setCategoryAction(categoryRow.index, modelData.value)

                                    background: Rectangle {
                                        radius: 6
                                        antialiasing: true
                                        color: segment.selected ? TabrelPalette.accentTint : TabrelPalette.surfaceRaised
                                        border.color: segment.selected ? TabrelPalette.accentForeground : TabrelPalette.line
                                    }
                                    contentItem: Text {
                                        text: segment.text
                                        font.pixelSize: 12
                                        font.weight: segment.selected ? Font.DemiBold : Font.Normal
                                        color: segment.selected ? TabrelPalette.accentForeground : TabrelPalette.text
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                    }
                    Row {
                        objectName: "lifetimeControls"
                        anchors.right: parent.right
                        spacing: 8
                        enabled: categoryRow.rule.lifetimeEnabled === true
                        opacity: enabled ? 1 : 0.5

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: qsTr("Keep for")
                            font: TabrelTypography.caption
                            color: TabrelPalette.mutedText
                        }
                        SettingsPicker {
                            objectName: "categoryLifetimePicker"
                            width: 112
                            label: categoryRow.rule.lifetimeLabel || ""
                            options: page.durationOptions
                            value: categoryRow.rule.duration || ""
                            onChosen: value => page.setCategoryDuration(categoryRow.index, value)
                        }
                        Row {
                            leftPadding: 8
                            spacing: 6
                            anchors.verticalCenter: parent.verticalCenter

                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: qsTr("Sync")
                                font: TabrelTypography.caption
                                color: TabrelPalette.text
                            }
                            SettingsToggle {
                                objectName: "categorySyncToggle"
                                anchors.verticalCenter: parent.verticalCenter
                                label: categoryRow.rule.syncLabel || ""
                                checked: categoryRow.rule.syncEnabled === true
                                onToggled: {
                                    page.setCategorySync(categoryRow.index, checked)
                                    checked = Qt.binding(() => categoryRow.rule.syncEnabled === true)
                                }
                            }
                        }
                    }
                }
                SettingsDivider {
                    visible: categoryRow.index < page.categoryRuleCount - 1
                }
            }
        }
    }

    SettingsGroup {
        objectName: "passwordManagerGroup"
        title: qsTr("Password-manager markers")
        environment: view.environment

        Row {
            id: notice
            objectName: "passwordManagerNotice"
            padding: 16
            spacing: 12
            Accessible.role: Accessible.StaticText
            Accessible.name: noticeTitle.text + ". " + noticeText.text

            TabrelSymbol {
                width: 16
                height: 16
                name: "checkmark.shield.fill"
                color: TabrelPalette.accentForeground
                Accessible.ignored: true
            }
            Column {
                width: notice.parent.width - 32 - 28
                spacing: 4

                Text {
                    id: noticeTitle
                    width: parent.width
                    text: qsTr("App-declared private clipboard content is never recorded")
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: TabrelPalette.text
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
                Text {
                    id: noticeText
                    width: parent.width
                    text: qsTr("This protection cannot be disabled because it honors the originating app's privacy marker.")
                    font.pixelSize: 11
                    color: TabrelPalette.mutedText
                    wrapMode: Text.Wrap
                    Accessible.ignored: true
                }
            }
        }
    }

    SettingsGroup {
        objectName: "ignoredApplicationsGroup"
        title: qsTr("Ignored applications")
        footer: qsTr("Applications appear here after Pellary has seen them copy something. Under Wayland no copy names its application, so these rules do not apply there.")
        environment: view.environment

        SettingsRow {
            objectName: "noIgnoredApplications"
            visible: page.deniedApplications.length === 0
            height: visible ? implicitHeight : 0
            title: qsTr("No ignored applications")
            note: qsTr("This version of Pellary cannot pick an application from a list.")

            SettingsHelpWrapper {
                objectName: "chooseAppWrapper"
                helpText: qsTr("This version of Pellary cannot pick an application from a list.")

                SettingsActionButton {
                    objectName: "chooseAppButton"
                    environment: view.environment
                    text: qsTr("Choose app…")
                    enabled: false
                    Accessible.description: qsTr("This version of Pellary cannot pick an application from a list.")
                }
            }
        }
        Repeater {
            model: page.deniedApplications

            Column {
                required property var modelData

                objectName: "ignoredApplicationRow"
                width: parent.width

                SettingsRow {
                    title: modelData.appName
                    detail: qsTr("Clipboard changes from this app are not recorded.")

                    SettingsActionButton {
                        objectName: "removeApplicationButton"
                        environment: view.environment
                        text: qsTr("Remove")
                        onClicked: page.removeDeniedApplication(modelData.bundleIdentifier)
                    }
                }
                SettingsDivider {
                    visible: modelData.hasDivider
                }
            }
        }
    }

    SettingsGroup {
        objectName: "incognitoGroup"
        title: qsTr("Incognito")
        environment: view.environment

        SettingsRow {
            title: qsTr("Start incognito at launch")
            detail: qsTr("Recording stays paused until you resume it.")

            SettingsToggle {
                objectName: "startIncognitoToggle"
                label: qsTr("Start incognito at launch")
                checked: page.startIncognitoAtLaunch
                onToggled: {
                    page.startIncognitoAtLaunch = checked
                    checked = Qt.binding(() => page.startIncognitoAtLaunch)
                }
            }
        }
        SettingsRow {
            title: qsTr("Default incognito duration")

            SettingsPicker {
                objectName: "incognitoDurationPicker"
                width: 140
                label: qsTr("Default incognito duration")
                options: page.durationOptions
                value: page.incognitoDuration
                onChosen: value => page.setIncognitoDuration(value)
            }
        }
    }

    SettingsGroup {
        objectName: "safePatternsGroup"
        title: qsTr("Safe-pattern allowlist")
        footer: qsTr("Choose \u201CThis is not a secret\u201D on an entry to add a local pattern. The allowlist syncs with settings.")
        environment: view.environment

        SettingsRow {
            objectName: "noSafePatterns"
            visible: page.safePatterns.length === 0
            height: visible ? implicitHeight : 0
            title: qsTr("No safe patterns yet")

            Text {
                objectName: "safePatternCount"
                text: "0"
                font.family: TabrelTypography.mono.family
                font.pixelSize: 11
                color: TabrelPalette.mutedText
            }
        }
        Repeater {
            model: page.safePatterns

            SettingsRow {
                required property string modelData

                objectName: "safePatternRow"
                title: modelData

                SettingsActionButton {
                    objectName: "removePatternButton"
                    environment: view.environment
                    text: qsTr("Remove")
                    onClicked: page.removeSafePattern(modelData)
                }
            }
        }
    }

    TabrelDialog {
        id: storeEverythingAlert
        objectName: "storeEverythingAlert"
        width: Math.min(380, parent ? parent.width - 48 : 380)
        environment: view.environment
        title: qsTr("Store sensitive entries?")
        message: qsTr("Sensitive entries are stored visibly for three months. Private clipboard markers from apps are never recorded.")
        safeObjectName: "storeEverythingCancel"
        actionObjectName: "storeEverythingConfirm"
        actionText: qsTr("Use preset")
        onRejected: page.cancelStoreEverything()
        onAccepted: page.acceptStoreEverything()
    }

    TabrelDialog {
        id: passwordManagerAlert
        objectName: "passwordManagerAlert"
        width: Math.min(380, parent ? parent.width - 48 : 380)
        environment: view.environment
        title: qsTr("Store password-manager entries?")
        message: qsTr("Pellary can keep these entries masked, but marker types set by password managers are always honored.")
        safeObjectName: "passwordManagerCancel"
        actionObjectName: "passwordManagerConfirm"
        actionText: qsTr("Store masked")
        onRejected: page.cancelPasswordManager()
        onAccepted: page.acceptPasswordManager()
    }
}
