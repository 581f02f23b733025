import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// The About page: what Pellary is, its version, and where to read more.
SettingsPage {
    id: view

    objectName: "aboutSettingsView"
    title: qsTr("About Pellary")
    introduction: qsTr("A private, encrypted clipboard tabrel for your computers.")

    AboutPageModel {
        id: page
    }

    Row {
        objectName: "productHeader"
        width: Math.min(parent.width, 640)
        spacing: 16
        Accessible.role: Accessible.StaticText
        Accessible.name: qsTr("Pellary") + ", " + page.versionLine + ", " + qsTr("Completely free")

        // The application's mark: the clipboard symbol on an accent tile.
        Rectangle {
            objectName: "applicationIcon"
            width: 64
            height: 64
            radius: 14
            anchors.verticalCenter: parent.verticalCenter
            color: TabrelPalette.accent
            Accessible.ignored: true

            TabrelSymbol {
                anchors.centerIn: parent
                width: 36
                height: 36
                name: "doc.on.clipboard"
                color: TabrelPalette.surfaceRaised
            }
        }

        Column {
            anchors.verticalCenter: parent.verticalCenter
            spacing: 5

            Text {
                text: qsTr("Pellary")
                font.pixelSize: 22
                font.weight: Font.DemiBold
                color: TabrelPalette.text
                Accessible.ignored: true
            }
            Text {
                objectName: "versionLine"
                text: page.versionLine
                textFormat: Text.PlainText
                font: TabrelTypography.monoCaption
                color: TabrelPalette.mutedText
                Accessible.ignored: true
            }
            Item {
                width: badge.width
                height: badge.height + 2

                Rectangle {
                    id: badge
                    y: 2
                    width: badgeText.implicitWidth + 16
                    height: 20
                    radius: height / 2
                    color: TabrelPalette.accentTint

                    Text {
                        id: badgeText
                        objectName: "freeBadge"
                        anchors.centerIn: parent
                        text: qsTr("Completely free").toUpperCase()
                        font.pixelSize: 10
                        font.bold: true
                        font.letterSpacing: 0.6
                        color: TabrelPalette.accentForeground
                        Accessible.ignored: true
                    }
                }
            }
        }
    }

    SettingsGroup {
        objectName: "productGroup"
        title: qsTr("Product")
        environment: view.environment

        SettingsRow {
            title: qsTr("No permissions")
            detail: qsTr("Pellary restores your clipboard and never pastes on your behalf.")

            TabrelSymbol {
                width: 16
                height: 16
                name: "checkmark.seal.fill"
                color: TabrelPalette.accentForeground
            }
        }
        SettingsDivider {}
        SettingsRow {
            title: qsTr("No analytics")
            detail: qsTr("The app collects no usage analytics or third-party crash reports.")

            TabrelSymbol {
                width: 16
                height: 16
                name: "checkmark.seal.fill"
                color: TabrelPalette.accentForeground
            }
        }
    }

    // The links wrap to a second line in a narrow window.
    Flow {
        objectName: "linkRow"
        width: Math.min(parent.width, 640)
        spacing: 16

        TabrelButton {
            objectName: "websiteLink"
            isLink: true
            environment: view.environment
            text: qsTr("Website")
            onClicked: Qt.openUrlExternally(page.websiteURL)
        }
        TabrelButton {
            objectName: "supportLink"
            isLink: true
            environment: view.environment
            text: qsTr("Support")
            onClicked: Qt.openUrlExternally(page.supportURL)
        }
        TabrelButton {
            objectName: "privacyLink"
            isLink: true
            environment: view.environment
            text: qsTr("Privacy")
            onClicked: Qt.openUrlExternally(page.privacyURL)
        }
        // Always off; the line beside it says why.
        Item {
            objectName: "licensesLink"
            readonly property string helpText: qsTr("This version of Pellary has no license viewer.")
            width: licenses.width + 6 + licensesNote.implicitWidth
            height: licenses.height
            ToolTip.visible: licensesHover.hovered
            ToolTip.text: helpText

            TabrelButton {
                id: licenses
                objectName: "licensesButton"
                isLink: true
                enabled: false
                environment: view.environment
                text: qsTr("Licenses")
                Accessible.description: parent.helpText
            }
            Text {
                id: licensesNote
                objectName: "licensesNote"
                x: licenses.width + 6
                anchors.verticalCenter: licenses.verticalCenter
                text: parent.helpText
                font: TabrelTypography.caption
                color: TabrelPalette.mutedText
            }
            HoverHandler {
                id: licensesHover
            }
        }
    }
}
