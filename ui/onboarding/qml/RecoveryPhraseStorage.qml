import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellary.Foundation

// The new recovery phrase: 24 numbered words, a copy that stays out of the
// history (and may open a password manager to paste it into), and "I saved
// it" on to verification. Holds no state; everything comes from the model.
TabrelCard {
    id: card

    required property OnboardingViewModel model
    // The installed password managers: {desktopEntryId, name} each. The
    // "Copy and open…" menu is left out when there is none.
    property var destinations: []

    fill: TabrelPalette.surfaceRaised
    stroke: TabrelPalette.line
    radius: 14
    isEmphasized: false
    implicitWidth: 600
    implicitHeight: column.implicitHeight + 32

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 16

        Column {
            width: parent.width
            spacing: 4

            Text {
                objectName: "storageTitle"
                width: parent.width
                text: qsTr("Save these 24 words")
                font: TabrelTypography.headline
                color: TabrelPalette.text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }

            Text {
                width: parent.width
                text: qsTr("Keep them in order. Copying this phrase is excluded from your Pellary history.")
                font: TabrelTypography.caption
                color: TabrelPalette.mutedText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        TabrelCard {
            objectName: "wordGrid"
            width: parent.width
            height: grid.implicitHeight + 16
            fill: TabrelPalette.neutralFill
            stroke: TabrelPalette.line
            radius: 8
            isEmphasized: false
            Accessible.role: Accessible.StaticText
            Accessible.name: qsTr("Your 24-word recovery phrase")

            GridLayout {
                id: grid
                x: 8
                y: 8
                width: parent.width - 16
                columns: 4
                columnSpacing: 8
                rowSpacing: 4

                Repeater {
                    objectName: "wordCells"
                    model: card.model.recoveryWords

                    Rectangle {
                        required property int index
                        required property string modelData

                        objectName: "wordCell" + (index + 1)
                        Layout.fillWidth: true
                        Layout.minimumWidth: 10
                        Layout.preferredWidth: 10
                        implicitHeight: 26
                        radius: 5
                        color: TabrelPalette.surfacePrimary
                        Accessible.ignored: true

                        Row {
                            x: 8
                            width: parent.width - 16
                            anchors.verticalCenter: parent.verticalCenter
                            spacing: 8

                            Text {
                                width: 16
                                text: index + 1
                                font: TabrelTypography.monoCaption
                                color: TabrelPalette.mutedText
                                horizontalAlignment: Text.AlignRight
                                anchors.verticalCenter: parent.verticalCenter
                            }

                            TextEdit {
                                objectName: "word"
                                width: parent.width - 24
                                text: modelData
                                readOnly: true
                                selectByMouse: true
                                font: TabrelTypography.monoEmphasis
                                color: TabrelPalette.text
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }
                    }
                }
            }
        }

        RowLayout {
            width: parent.width
            spacing: 8

            Button {
                objectName: "copyButton"
                readonly property bool copied: card.model.hasCopiedRecoveryPhrase
                text: copied ? qsTr("Copied") : qsTr("Copy phrase")
                icon.source: "qrc:/qt/qml/Pellary/Foundation/icons/" + (copied ? "checkmark" : "doc.on.doc") + ".svg"
                icon.width: 14
                icon.height: 14
                icon.color: TabrelPalette.text
                onClicked: card.model.copyRecoveryPhrase()
            }

            Button {
                id: openButton
                objectName: "copyAndOpenButton"
                Accessible.ignored: !visible
                visible: card.destinations.length > 0
                flat: true
                text: qsTr("Copy and open…")
                icon.source: "qrc:/qt/qml/Pellary/Foundation/icons/arrow.up.forward.app.svg"
                icon.width: 14
                icon.height: 14
                icon.color: TabrelPalette.accentForeground
                Accessible.name: qsTr("Copy the phrase and open a password manager")
                onClicked: openMenu.popup(openButton, 0, openButton.height)

                Menu {
                    id: openMenu
                    objectName: "copyAndOpenMenu"

                    Instantiator {
                        model: card.destinations
                        delegate: MenuItem {
                            required property var modelData
                            objectName: "destination:" + modelData.desktopEntryId
                            text: modelData.name
                            icon.source: "qrc:/qt/qml/Pellary/Foundation/icons/lock.square.svg"
                            onTriggered: card.model.copyRecoveryPhraseOpening(modelData.desktopEntryId, modelData.name)
                        }
                        onObjectAdded: (index, object) => openMenu.insertItem(index, object)
                        onObjectRemoved: (index, object) => openMenu.removeItem(object)
                    }
                }
            }

            Item { Layout.fillWidth: true; Layout.minimumWidth: 12 }

            Button {
                objectName: "savedButton"
                text: qsTr("I saved it")
                highlighted: true
                palette.button: TabrelPalette.accentForeground
                palette.dark: TabrelPalette.accentForeground
                palette.buttonText: TabrelPalette.surfaceRaised
                palette.brightText: TabrelPalette.surfaceRaised
                onClicked: card.model.beginRecoveryVerification()
            }
        }

        Column {
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(520, parent.width)
            spacing: 8

            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(implicitWidth, parent.width)
                spacing: 6

                TabrelSymbol {
                    y: 1
                    width: 12
                    height: 12
                    name: "exclamationmark.triangle.fill"
                    color: TabrelPalette.warningForeground
                    Accessible.ignored: true
                }

                Text {
                    objectName: "warningText"
                    width: Math.min(implicitWidth, 520 - 18)
                    text: qsTr("Without this phrase, nobody can recover your tabrel, including us.")
                    font.family: TabrelTypography.body.family
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                    color: TabrelPalette.warningForeground
                    wrapMode: Text.Wrap
                }
            }

            Text {
                objectName: "passwordManagerNote"
                width: parent.width
                // Only a password manager found on this computer can be opened.
                text: card.destinations.length > 0
                      ? qsTr("Pellary cannot add this secret to a password manager itself. It copies the phrase and opens the password manager you choose.")
                      : qsTr("Pellary cannot add this secret to a password manager itself. Copy the phrase and paste it into one; the clipboard is cleared shortly after.")
                font: TabrelTypography.caption
                color: TabrelPalette.mutedText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }
    }
}
