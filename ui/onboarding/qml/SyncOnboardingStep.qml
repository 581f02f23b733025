import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellary.Foundation

// The third step: sync on or off, then what the sync server check found:
// a new recovery phrase to create, save and verify; an existing tabrel to
// unlock with its phrase (or, deliberately, to erase); or why the check
// failed, with "Try again". Every outcome shows in the window's banner.
OnboardingStepLayout {
    id: step

    required property OnboardingViewModel model
    // The installed password managers: {desktopEntryId, name} each.
    property var recoveryPhraseDestinations: []
    // The erase confirmation is open.
    readonly property bool confirmsCloudReset: eraseDialog.visible

    readonly property string cloudState: model.cloudTabrelState
    readonly property bool isRunning: model.operationStatus === "running"
    readonly property bool hasPhrase: model.recoveryWords.length > 0
    // Which card the cloud section shows.
    readonly property string section: {
        switch (cloudState) {
        case "notChecked":
        case "checking":
            return "checking"
        case "unavailable":
            return "unavailable"
        case "existingTabrelKeyAvailable":
            return "found"
        case "recoveryRequired":
            return "unlock"
        }
        if (!model.syncEnabled)
            return "none"
        if (!hasPhrase)
            return "create"
        return model.isVerifyingRecoveryPhrase ? "verification" : "storage"
    }

    symbol: "key.cloud.fill"
    title: qsTr("Keep your tabrel recoverable")
    detail: qsTr("Your private sync server database only receives encrypted records. Save the recovery phrase somewhere only you can access.")
    isCompact: hasPhrase

    component StatusCard: TabrelCard {
        id: statusCard
        property string symbol
        property string title
        property string detail
        property real detailWidth: 500
        default property alias accessory: accessoryArea.data

        width: parent ? parent.width : 0
        height: statusColumn.implicitHeight + 48
        fill: TabrelPalette.surfaceRaised
        stroke: TabrelPalette.line
        radius: 14
        isEmphasized: false

        Column {
            id: statusColumn
            x: 24
            y: 24
            width: parent.width - 48
            spacing: 12

            TabrelSymbol {
                anchors.horizontalCenter: parent.horizontalCenter
                width: 26
                height: 26
                name: statusCard.symbol
                color: TabrelPalette.accentForeground
                Accessible.ignored: true
            }

            Text {
                objectName: "statusTitle"
                Accessible.ignored: !visible
                width: parent.width
                text: statusCard.title
                font: TabrelTypography.headline
                color: TabrelPalette.text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }

            Text {
                objectName: "statusDetail"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(statusCard.detailWidth, parent.width)
                text: statusCard.detail
                textFormat: Text.PlainText
                font: TabrelTypography.callout
                color: TabrelPalette.mutedText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }

            Item {
                id: accessoryArea
                anchors.horizontalCenter: parent.horizontalCenter
                width: childrenRect.width
                height: childrenRect.height
                visible: children.length > 0
            }
        }
    }

    Column {
        objectName: "syncStepContent"
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(660, parent.width)
        spacing: 16

        // ---- sync switch, in every state
        TabrelCard {
            objectName: "syncCard"
            width: parent.width
            height: syncRow.implicitHeight + 24
            fill: TabrelPalette.surfaceRaised
            stroke: TabrelPalette.line
            radius: 14
            isEmphasized: false

            RowLayout {
                id: syncRow
                x: 16
                y: 12
                width: parent.width - 32
                spacing: 12

                Column {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 3

                    Text {
                        width: parent.width
                        text: qsTr("Sync this tabrel with the sync server")
                        font: TabrelTypography.bodyEmphasis
                        color: TabrelPalette.text
                        wrapMode: Text.Wrap
                    }

                    Text {
                        objectName: "syncCaption"
                        width: parent.width
                        text: step.model.syncEnabled ? qsTr("You will create a recovery phrase in the next step.")
                              : step.model.canEnableSync ? qsTr("You can turn on encrypted sync later in Settings.")
                              : qsTr("No sync server is set. Enter its address later on the Sync page of Settings, then turn sync on there.")
                        font: TabrelTypography.caption
                        color: TabrelPalette.mutedText
                        wrapMode: Text.Wrap
                    }
                }

                Item { Layout.minimumWidth: 16; Layout.preferredWidth: 16 }

                TabrelSwitch {
                    id: syncSwitch
                    objectName: "syncSwitch"
                    Layout.alignment: Qt.AlignTop
                    checked: step.model.syncEnabled
                    enabled: step.cloudState !== "recoveryRequired" && (step.model.canEnableSync || checked)
                    Accessible.description: enabled ? ""
                                                    : step.cloudState === "recoveryRequired"
                                                      ? qsTr("Stays on until the existing tabrel is unlocked or erased.")
                                                      : qsTr("No sync server is set up for this computer.")
                    label: qsTr("Sync this tabrel with the sync server")
                    onToggled: {
                        step.model.setSyncEnabled(checked)
                        // The model may refuse; the switch shows what holds.
                        checked = Qt.binding(() => step.model.syncEnabled)
                    }
                }
            }
        }

        // ---- the cloud section
        StatusCard {
            objectName: "checkingCard"
            Accessible.ignored: !visible
            visible: step.section === "checking"
            symbol: "cloud.and.arrow.down"
            title: qsTr("Checking the sync server for an existing tabrel")
            detail: qsTr("Pellary will not create a new key until this check is complete.")

            BusyIndicator {
                width: 24
                height: 24
                running: parent.visible
                Accessible.ignored: !visible
            }
        }

        StatusCard {
            objectName: "unavailableCard"
            visible: step.section === "unavailable"
            symbol: "cloud.slash"
            title: qsTr("The sync server could not be checked safely")
            // The error's own message, word for word.
            detail: step.model.cloudTabrelMessage

            Button {
                objectName: "tryAgainButton"
                Accessible.ignored: !visible
                text: qsTr("Try again")
                highlighted: true
                palette.button: TabrelPalette.accentForeground
                palette.dark: TabrelPalette.accentForeground
                palette.buttonText: TabrelPalette.surfaceRaised
                palette.brightText: TabrelPalette.surfaceRaised
                onClicked: step.model.inspectCloudTabrel()
            }
        }

        StatusCard {
            objectName: "createCard"
            visible: step.section === "create"
            symbol: "lock.cloud"
            title: qsTr("One key unlocks your encrypted tabrel on every computer")
            detail: qsTr("Pellary does not keep a copy. You will save the 24 words first, then verify three of them.")
            detailWidth: 460

            Button {
                objectName: "createButton"
                Accessible.ignored: !visible
                text: qsTr("Create recovery phrase")
                highlighted: true
                enabled: !step.isRunning
                font: TabrelTypography.bodyEmphasis
                leftPadding: 18
                rightPadding: 18
                topPadding: 9
                bottomPadding: 9
                palette.button: TabrelPalette.accentForeground
                palette.dark: TabrelPalette.accentForeground
                palette.buttonText: TabrelPalette.surfaceRaised
                palette.brightText: TabrelPalette.surfaceRaised
                opacity: enabled ? 1 : 0.45
                onClicked: step.model.createRecoveryPhrase()
            }
        }

        Loader {
            objectName: "phraseCardSlot"
            width: parent.width
            active: step.section === "storage" || step.section === "verification"
            visible: active
            sourceComponent: step.section === "storage" ? storageCard : verificationCard
        }

        StatusCard {
            objectName: "foundCard"
            visible: step.section === "found"
            symbol: "checkmark.cloud.fill"
            title: qsTr("Existing sync server tabrel found")
            detail: qsTr("The matching Tabrel Key is available and the encrypted tabrel can be restored on this computer.")
        }

        TabrelCard {
            objectName: "unlockCard"
            Accessible.ignored: !visible
            visible: step.section === "unlock"
            width: parent.width
            height: unlockColumn.implicitHeight + 48
            fill: TabrelPalette.surfaceRaised
            stroke: TabrelPalette.line
            radius: 14
            isEmphasized: false

            Column {
                id: unlockColumn
                x: 24
                y: 24
                width: parent.width - 48
                spacing: 12

                Row {
                    spacing: 6
                    Accessible.role: Accessible.Heading
                    Accessible.name: unlockTitle.text
                    Accessible.ignored: !visible

                    TabrelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 18
                        height: 18
                        name: "lock.cloud.fill"
                        color: TabrelPalette.text
                        Accessible.ignored: true
                    }

                    Text {
                        id: unlockTitle
                        text: qsTr("Encrypted sync server tabrel found")
                        font: TabrelTypography.headline
                        color: TabrelPalette.text
                        Accessible.ignored: true
                    }
                }

                Text {
                    width: parent.width
                    text: qsTr("This computer does not have the matching Tabrel Key. Enter the original 24-word recovery phrase to keep every synced item.")
                    font: TabrelTypography.callout
                    color: TabrelPalette.mutedText
                    wrapMode: Text.Wrap
                }

                ScrollView {
                    id: phraseScroll
                    width: parent.width
                    readonly property real lineHeight: phraseField.font.pixelSize > 0 ? phraseField.font.pixelSize * 1.35 : 17
                    height: Math.min(Math.max(phraseField.contentHeight, 3 * lineHeight), 5 * lineHeight)
                            + phraseField.topPadding + phraseField.bottomPadding

                    TextArea {
                        id: phraseField
                        objectName: "phraseField"
                        placeholderText: qsTr("24-word recovery phrase")
                        wrapMode: TextEdit.Wrap
                        font: TabrelTypography.mono
                        inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                        text: step.model.recoveryPhraseInput
                        onTextChanged: if (text !== step.model.recoveryPhraseInput) step.model.recoveryPhraseInput = text
                        Accessible.name: qsTr("24-word recovery phrase")
                        Accessible.ignored: !visible
                        // Words are parted by blanks, not tabs: Tab leaves the field.
                        Keys.onTabPressed: phraseField.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                        Keys.onBacktabPressed: phraseField.nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                        background: Rectangle {
                            radius: 6
                            color: TabrelPalette.surfacePrimary
                            border.color: phraseField.activeFocus ? TabrelPalette.accentForeground : TabrelPalette.line
                            border.width: 1
                        }
                    }
                }

                RowLayout {
                    width: parent.width
                    spacing: 12

                    Button {
                        objectName: "unlockButton"
                        Accessible.ignored: !visible
                        text: qsTr("Unlock existing tabrel")
                        highlighted: true
                        enabled: !step.isRunning
                        palette.button: TabrelPalette.accentForeground
                        palette.dark: TabrelPalette.accentForeground
                        palette.buttonText: TabrelPalette.surfaceRaised
                        palette.brightText: TabrelPalette.surfaceRaised
                        opacity: enabled ? 1 : 0.45
                        onClicked: step.model.restoreExistingCloudTabrel()
                    }

                    Item { Layout.fillWidth: true }

                    Button {
                        objectName: "lostPhraseButton"
                        Accessible.ignored: !visible
                        text: qsTr("I lost my recovery phrase…")
                        flat: true
                        enabled: !step.isRunning
                        palette.buttonText: TabrelPalette.warningForeground
                        onClicked: eraseDialog.open()
                    }
                }
            }
        }
    }

    Component {
        id: storageCard
        RecoveryPhraseStorage {
            objectName: "recoveryPhraseStorage"
            model: step.model
            destinations: step.recoveryPhraseDestinations
        }
    }

    Component {
        id: verificationCard
        RecoveryPhraseVerification {
            objectName: "recoveryPhraseVerification"
            model: step.model
        }
    }

    TabrelDialog {
        id: eraseDialog
        objectName: "eraseDialog"
        width: Math.min(440, parent ? parent.width - 48 : 440)
        title: qsTr("Erase the existing sync server tabrel?")
        message: qsTr("The tabrel on the sync server, sealed under the key you lost, is erased and cannot be recovered. The history on this computer is kept and sent to the sync server again under the new key. Entries that only other computers hold are not sent: those computers stop syncing and say so until they connect with the new recovery phrase. Only continue if you have lost the original recovery phrase.")
        safeObjectName: "eraseCancelButton"
        actionObjectName: "eraseConfirmButton"
        actionText: qsTr("Erase everything and create a new key")
        actionLook: "destructive"
        onAccepted: step.model.resetExistingCloudTabrel()
    }
}
