import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellary.Foundation

// The content of the first-run window: a header with the product, the step
// rail and "Skip setup"; a progress bar; the current step in a scroll area;
// a footer with the status banner, the reason Continue is off, and Back /
// Continue. Everything it shows comes from the model; every control calls
// the model. `completed` fires once onboarding has been recorded as done,
// through "Skip setup" or the last step's primary button.
Rectangle {
    id: view

    required property OnboardingViewModel model
    // The installed password managers the recovery phrase can be opened in:
    // {desktopEntryId, name} each, from the application.
    property var recoveryPhraseDestinations: []
    property AppearanceEnvironment environment: Appearance
    readonly property bool reduceMotion: environment.reduceMotion

    signal completed()

    function skipSetup() {
        if (!model.canSkip)
            return
        model.skip()
        completed()
    }

    function goBack() {
        if (model.canMoveBack)
            model.moveBack()
    }

    function goForward() {
        if (!model.canContinue)
            return
        const wasLast = model.isLastStep
        model.moveForward()
        if (wasLast)
            completed()
    }

    implicitWidth: 820
    implicitHeight: 680
    color: TabrelPalette.surfacePrimary

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // ---- header --------------------------------------------------------
        Rectangle {
            objectName: "header"
            Layout.fillWidth: true
            Layout.preferredHeight: 58
            color: TabrelPalette.surfaceRaised

            RowLayout {
                id: headerRow
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                spacing: 16

                Row {
                    id: productLabel
                    objectName: "productLabel"
                    spacing: 6
                    Accessible.role: Accessible.Heading
                    Accessible.name: qsTr("Pellary")

                    TabrelSymbol {
                        anchors.verticalCenter: parent.verticalCenter
                        width: 15
                        height: 15
                        name: "books.vertical.fill"
                        color: TabrelPalette.accentForeground
                        Accessible.ignored: true
                    }

                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("Pellary")
                        font.family: TabrelTypography.body.family
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: TabrelPalette.text
                        Accessible.ignored: true
                    }
                }

                Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }

                OnboardingStepRail {
                    objectName: "stepRail"
                    current: view.model.step
                    compact: headerRow.width - productLabel.implicitWidth - skipButton.implicitWidth
                             - 4 * headerRow.spacing - 2 * 12 < fullWidth
                }

                Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }

                Button {
                    id: skipButton
                    objectName: "skipButton"
                    flat: true
                    text: qsTr("Skip setup")
                    font: TabrelTypography.caption
                    enabled: view.model.canSkip
                    Accessible.description: qsTr("Finish onboarding now and keep the current defaults")
                    onClicked: view.skipSetup()
                }
            }

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                height: 1
                color: TabrelPalette.line
            }
        }

        // ---- progress ------------------------------------------------------
        Rectangle {
            objectName: "progressTrack"
            Layout.fillWidth: true
            Layout.preferredHeight: 3
            color: TabrelPalette.neutralFill
            Accessible.ignored: true

            Rectangle {
                objectName: "progressFill"
                height: parent.height
                width: (view.model.step + 1) * 0.25 * parent.width
                color: TabrelPalette.accent
                Behavior on width {
                    enabled: !view.reduceMotion
                    NumberAnimation { duration: 180; easing.type: Easing.OutCubic }
                }
            }
        }

        // ---- the step ------------------------------------------------------
        Flickable {
            id: stepArea
            objectName: "stepArea"
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            contentWidth: width
            contentHeight: Math.max(height, stepLoader.item ? stepLoader.item.implicitHeight : 0)
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: contentHeight > height ? Flickable.DragAndOvershootBounds : Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            TabrelFocusScroller {
                parent: stepArea
                flickable: stepArea
            }

            Loader {
                id: stepLoader
                objectName: "stepLoader"
                width: stepArea.width
                height: stepArea.contentHeight
                sourceComponent: [shortcutStep, privacyStep, syncStep, coreLoopStep][view.model.step]
                onLoaded: {
                    stepArea.contentY = 0
                    if (view.reduceMotion)
                        return
                    item.opacity = 0
                    fadeIn.restart()
                }
            }

            NumberAnimation {
                id: fadeIn
                target: stepLoader.item
                property: "opacity"
                to: 1
                duration: 180
                easing.type: Easing.OutCubic
            }
        }

        // ---- footer --------------------------------------------------------
        Rectangle {
            objectName: "footer"
            Layout.fillWidth: true
            Layout.preferredHeight: footerColumn.implicitHeight + 24
            color: TabrelPalette.surfaceRaised

            Rectangle {
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.top: parent.top
                height: 1
                color: TabrelPalette.line
            }

            // A positioner, not a layout: hidden parts keep the full width,
            // which the banner needs to measure its text.
            Column {
                id: footerColumn
                x: 24
                y: 12
                width: parent.width - 48
                spacing: 8

                // Left out while the notice says why Continue is off, unless
                // something failed; it takes no room while there is no status.
                SettingsOperationBanner {
                    objectName: "statusBanner"
                    Accessible.ignored: !visible
                    width: parent.width
                    visible: view.model.showsStatusBanner && shown
                    status: view.model.operationStatus
                    message: view.model.operationMessage
                    environment: view.environment
                    onDismiss: view.model.dismissStatus()
                }

                TabrelCard {
                    objectName: "continueBlockedNotice"
                    Accessible.ignored: !visible
                    width: parent.width
                    height: noticeRow.implicitHeight + 16
                    visible: view.model.continueBlockReason !== ""
                    fill: TabrelPalette.warningTint
                    stroke: Qt.rgba(TabrelPalette.warningForeground.r, TabrelPalette.warningForeground.g,
                                    TabrelPalette.warningForeground.b, 0.35)
                    radius: 8
                    isEmphasized: false
                    Accessible.role: Accessible.StaticText
                    Accessible.name: view.model.continueBlockReason

                    Row {
                        id: noticeRow
                        x: 12
                        y: 8
                        width: parent.width - 24
                        spacing: 6

                        TabrelSymbol {
                            y: Math.max(0, (noticeText.implicitHeight / Math.max(1, noticeText.lineCount) - height) / 2)
                            width: 12
                            height: 12
                            name: "exclamationmark.circle.fill"
                            color: TabrelPalette.warningForeground
                            Accessible.ignored: true
                        }

                        Text {
                            id: noticeText
                            objectName: "continueBlockedText"
                            width: parent.width - 18
                            text: view.model.continueBlockReason
                            font: TabrelTypography.caption
                            color: TabrelPalette.warningForeground
                            wrapMode: Text.Wrap
                            Accessible.ignored: true
                        }
                    }
                }

                RowLayout {
                    width: parent.width
                    spacing: 12

                    Button {
                        objectName: "backButton"
                        text: qsTr("Back")
                        enabled: view.model.canMoveBack
                        Accessible.name: text
                        Accessible.description: enabled ? "" : qsTr("This is the first step.")
                        onClicked: view.goBack()
                    }

                    Item { Layout.fillWidth: true }

                    Text {
                        objectName: "stepCounter"
                        text: qsTr("Step %1 of %2").arg(view.model.step + 1).arg(4)
                        font: TabrelTypography.monoCaption
                        color: TabrelPalette.mutedText
                        Accessible.ignored: true
                    }

                    Button {
                        objectName: "primaryButton"
                        text: view.model.isLastStep ? qsTr("Start using Pellary") : qsTr("Continue")
                        highlighted: true
                        enabled: view.model.canContinue
                        Accessible.name: text
                        Accessible.description: enabled ? "" : view.model.continueBlockReason
                        font: TabrelTypography.bodyEmphasis
                        leftPadding: 18
                        rightPadding: 18
                        topPadding: 9
                        bottomPadding: 9
                        palette.button: TabrelPalette.accentForeground
                        palette.dark: TabrelPalette.accentForeground
                        palette.buttonText: TabrelPalette.surfaceRaised
                        palette.brightText: TabrelPalette.surfaceRaised
                        // The accent fill alone would look pressable.
                        opacity: enabled ? 1 : 0.45
                        onClicked: view.goForward()
                    }
                }
            }
        }
    }

    TabrelFocusRing {}

    Shortcut {
        sequences: [StandardKey.Cancel]
        onActivated: view.goBack()
    }
    Shortcut {
        sequences: ["Return", "Enter"]
        onActivated: view.goForward()
    }

    Component {
        id: shortcutStep
        ShortcutOnboardingStep { model: view.model }
    }
    Component {
        id: privacyStep
        PrivacyOnboardingStep { model: view.model }
    }
    Component {
        id: syncStep
        SyncOnboardingStep {
            objectName: "syncStep"
            model: view.model
            recoveryPhraseDestinations: view.recoveryPhraseDestinations
        }
    }
    Component {
        id: coreLoopStep
        CoreLoopOnboardingStep {
            model: view.model
            reduceMotion: view.reduceMotion
        }
    }
}
