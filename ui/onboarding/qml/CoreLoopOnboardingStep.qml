import QtQuick
import QtQuick.Controls
import Pellary.Foundation

// The last step: the core loop of restoring and pasting, and open at login.
OnboardingStepLayout {
    id: step

    required property OnboardingViewModel model
    property bool reduceMotion: false

    symbol: "arrow.triangle.2.circlepath"
    title: qsTr("Restore, then paste normally")
    detail: qsTr("Pellary sets your clipboard. You stay in control of where and when Ctrl+V pastes it.")
    isCompact: false

    Column {
        width: parent.width
        spacing: 16

        CoreLoopDemonstration {
            objectName: "coreLoopDemonstration"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(560, parent.width)
            reduceMotion: step.reduceMotion
            searchShortcut: step.model.searchShortcut
        }

        TabrelCard {
            objectName: "loginCard"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(560, parent.width)
            height: loginRow.implicitHeight + 24
            fill: TabrelPalette.surfaceRaised
            stroke: TabrelPalette.line
            radius: 14
            isEmphasized: false

            Item {
                id: loginRow
                x: 16
                y: 12
                width: parent.width - 32
                implicitHeight: Math.max(loginTexts.implicitHeight, loginSwitch.implicitHeight)

                Column {
                    id: loginTexts
                    width: Math.max(0, parent.width - loginSwitch.width - 16)
                    spacing: 3

                    Text {
                        width: parent.width
                        text: qsTr("Open at login")
                        font: TabrelTypography.bodyEmphasis
                        color: TabrelPalette.text
                        wrapMode: Text.Wrap
                    }

                    Text {
                        width: parent.width
                        text: qsTr("Start recording after you sign in to this computer.")
                        font: TabrelTypography.caption
                        color: TabrelPalette.mutedText
                        wrapMode: Text.Wrap
                    }
                }

                TabrelSwitch {
                    id: loginSwitch
                    objectName: "openAtLoginSwitch"
                    anchors.right: parent.right
                    anchors.top: parent.top
                    checked: step.model.launchAtLogin
                    label: qsTr("Open at login")
                    onToggled: step.model.launchAtLogin = checked
                }
            }
        }

        AutostartStatusView {
            objectName: "autostartStatus"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(560, parent.width)
            controller: step.model.settings.autostart
        }
    }
}
