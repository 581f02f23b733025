import QtQuick
import QtQuick.Controls
import Pellary.Foundation

// The first step: the search shortcut as keycaps, and a button to try it.
OnboardingStepLayout {
    id: step

    required property OnboardingViewModel model

    readonly property bool isRunning: model.operationStatus === "running"
    // The success flag wins over the running state: a second practice keeps
    // the recognised label until its own result arrives.
    readonly property string practiceState: model.shortcutPracticeSucceeded ? "succeeded"
                                                                            : (isRunning ? "running" : "idle")

    symbol: "keyboard"
    title: qsTr("One shortcut opens your tabrel")
    detail: qsTr("Press it from any app. Pellary opens over your work, and Escape takes you straight back to it.")
    isCompact: false

    Column {
        width: parent.width
        spacing: 24

        TabrelKeycapRow {
            objectName: "shortcutKeycaps"
            anchors.horizontalCenter: parent.horizontalCenter
            visible: step.model.searchShortcut !== ""
            shortcut: step.model.searchShortcut
            size: "large"
            keyContext: "globalHotkey"
            accessibilityDescription: qsTr("Current shortcut: ") + joinedKeyNames
        }

        // Where the desktop gives programs no global shortcuts, its own key
        // settings run the command.
        Text {
            objectName: "shortcutCommand"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(420, parent.width)
            visible: step.model.searchShortcut === ""
            text: qsTr("Bind the command \u201Cpellary toggle-search\u201D to a key in the desktop's keyboard settings.")
            font: TabrelTypography.bodyEmphasis
            color: TabrelPalette.text
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Column {
            width: parent.width
            spacing: 8

            Button {
                id: practiceButton
                objectName: "practiceButton"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.max(210, implicitWidth)
                enabled: !step.isRunning
                text: step.practiceState === "succeeded" ? qsTr("Shortcut recognized")
                    : step.practiceState === "running" ? qsTr("Listening…")
                    : qsTr("Practice shortcut")
                readonly property string symbolName: step.practiceState === "succeeded" ? "checkmark.circle.fill"
                    : step.practiceState === "running" ? "dot.radiowaves.left.and.right"
                    : "hand.tap"
                font: TabrelTypography.bodyEmphasis
                topPadding: 10
                bottomPadding: 10
                contentItem: Item {
                    implicitWidth: practiceLabel.implicitWidth
                    implicitHeight: practiceLabel.implicitHeight

                    Row {
                        id: practiceLabel
                        anchors.centerIn: parent
                        spacing: 6

                        TabrelSymbol {
                            objectName: "practiceSymbol"
                            anchors.verticalCenter: parent.verticalCenter
                            width: 16
                            height: 16
                            name: practiceButton.symbolName
                            color: practiceButton.enabled ? TabrelPalette.accentForeground : TabrelPalette.mutedText
                            Accessible.ignored: true
                        }

                        Text {
                            anchors.verticalCenter: parent.verticalCenter
                            text: practiceButton.text
                            font: practiceButton.font
                            color: practiceButton.enabled ? TabrelPalette.text : TabrelPalette.mutedText
                        }
                    }
                }
                onClicked: step.model.practiceShortcut()
            }

            Text {
                objectName: "practiceHint"
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(420, parent.width)
                text: step.practiceState === "succeeded"
                      ? qsTr("That is the only key you need to remember. Every shortcut can be changed later in Settings.")
                      : step.practiceState === "running" ? qsTr("Press the shortcut now.")
                      : qsTr("Give it a try, or skip ahead. Every shortcut can be changed later in Settings.")
                font: TabrelTypography.caption
                color: TabrelPalette.mutedText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
