import QtQuick
import QtQuick.Controls
import Pellary.Foundation

// Asks for the words at the verification positions, marks each answer while
// it is typed and shows the overall result. Holds no state of its own: the
// answers live in the model.
TabrelCard {
    id: card

    required property OnboardingViewModel model
    // Raised with every change of the answers, so the marks follow them.
    property int answersRevision: 0

    // "correct", "empty" or "mismatch" for a word position.
    function status(position) {
        answersRevision  // a dependency of every binding that asks
        if (model.isVerificationAnswerCorrect(position))
            return "correct"
        if (model.verificationAnswer(position).trim() === "")
            return "empty"
        return "mismatch"
    }

    function statusText(status) {
        return status === "correct" ? qsTr("Correct") : status === "empty" ? qsTr("Empty") : qsTr("Does not match")
    }

    readonly property int correctCount: {
        answersRevision
        let count = 0
        for (const position of model.verificationIndices) {
            if (model.isVerificationAnswerCorrect(position))
                ++count
        }
        return count
    }

    fill: TabrelPalette.surfaceRaised
    stroke: TabrelPalette.line
    radius: 14
    isEmphasized: false
    implicitWidth: 600
    implicitHeight: column.implicitHeight + 32

    Connections {
        target: card.model
        function onVerificationAnswersChanged() { card.answersRevision++ }
        function onRecoveryWordsChanged() { card.answersRevision++ }
    }

    Column {
        id: column
        x: 16
        y: 16
        width: card.width - 32
        spacing: 16

        Column {
            width: parent.width
            spacing: 4

            TabrelSymbol {
                objectName: "verificationSymbol"
                anchors.horizontalCenter: parent.horizontalCenter
                width: 26
                height: 26
                name: card.model.isRecoveryVerified ? "checkmark.shield.fill" : "checkmark.shield"
                color: TabrelPalette.accentForeground
                Accessible.ignored: true
            }

            Text {
                width: parent.width
                text: qsTr("Now verify three words")
                font: TabrelTypography.headline
                color: TabrelPalette.text
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }

            Text {
                width: parent.width
                text: qsTr("Enter the requested words without looking at the phrase you just saved.")
                font: TabrelTypography.caption
                color: TabrelPalette.mutedText
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.Wrap
            }
        }

        Row {
            objectName: "answerRow"
            anchors.horizontalCenter: parent.horizontalCenter
            spacing: 12

            Repeater {
                model: card.model.verificationIndices

                Column {
                    id: answerColumn
                    required property int modelData
                    readonly property int position: modelData
                    readonly property string rowStatus: card.status(position)

                    objectName: "answer" + (position + 1)
                    width: Math.min(170, (column.width - 24) / Math.max(1, card.model.verificationIndices.length))
                    spacing: 4

                    Text {
                        text: qsTr("Word %1").arg(answerColumn.position + 1)
                        font: TabrelTypography.label
                        color: TabrelPalette.mutedText
                    }

                    Row {
                        width: parent.width
                        spacing: 4

                        TextField {
                            id: field
                            objectName: "answerField"
                            width: parent.width - 16 - 4
                            placeholderText: qsTr("Enter word")
                            font: TabrelTypography.mono
                            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                            text: { card.answersRevision; return card.model.verificationAnswer(answerColumn.position) }
                            Accessible.name: qsTr("Recovery word %1").arg(answerColumn.position + 1)
                            Accessible.description: card.statusText(answerColumn.rowStatus)
                            onTextEdited: card.model.setVerificationAnswer(answerColumn.position, text)
                        }

                        TabrelSymbol {
                            objectName: "statusSymbol"
                            readonly property string status: answerColumn.rowStatus
                            anchors.verticalCenter: field.verticalCenter
                            width: 16
                            height: 16
                            name: status === "correct" ? "checkmark.circle.fill"
                                : status === "empty" ? "circle.dotted" : "exclamationmark.circle.fill"
                            color: status === "correct" ? TabrelPalette.accentForeground
                                 : status === "empty" ? TabrelPalette.line : TabrelPalette.warningForeground
                            Accessible.ignored: true
                        }
                    }
                }
            }
        }

        Item {
            anchors.horizontalCenter: parent.horizontalCenter
            width: summary.implicitWidth
            height: summary.implicitHeight

            Row {
                id: summary
                objectName: "summary"
                readonly property string text: card.model.isRecoveryVerified
                                               ? qsTr("Recovery phrase verified")
                                               : qsTr("%1 of %2 confirmed").arg(card.correctCount)
                                                     .arg(card.model.verificationIndices.length)
                spacing: 5
                Accessible.role: Accessible.StaticText
                Accessible.name: text

                TabrelSymbol {
                    visible: card.model.isRecoveryVerified
                    anchors.verticalCenter: parent.verticalCenter
                    width: 12
                    height: 12
                    name: "checkmark.circle.fill"
                    color: TabrelPalette.accentForeground
                    Accessible.ignored: true
                }

                Text {
                    text: summary.text
                    font: card.model.isRecoveryVerified ? verifiedFont.font : TabrelTypography.label
                    color: card.model.isRecoveryVerified ? TabrelPalette.accentForeground : TabrelPalette.mutedText
                    Accessible.ignored: true
                }

                Text {
                    id: verifiedFont
                    visible: false
                    font.family: TabrelTypography.body.family
                    font.pixelSize: 11
                    font.weight: Font.DemiBold
                }
            }
        }

        Button {
            objectName: "showPhraseAgainButton"
            anchors.horizontalCenter: parent.horizontalCenter
            flat: true
            text: qsTr("Show recovery phrase again")
            font: TabrelTypography.caption
            onClicked: card.model.showRecoveryPhraseAgain()
        }
    }
}
