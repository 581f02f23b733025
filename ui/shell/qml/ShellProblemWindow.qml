import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellary.Foundation

// Shown while the history cannot be kept: what went wrong and what to do,
// with a way to try again once it is fixed.
Window {
    id: window

    // What the failed start said: which service failed and what to do.
    property string message
    // A start is under way: "Try again" waits for it.
    property bool busy: false
    // The history is damaged: a new one can be begun, the damaged one kept aside.
    property bool canStartNewHistory: false
    // False while a runtime runs: only quitting and starting again helps then.
    property bool canTryAgain: true

    signal tryAgainRequested()
    signal quitRequested()
    signal startNewHistoryRequested()

    title: qsTr("Pellary is not recording")
    width: 520
    height: Math.max(240, content.implicitHeight + 48)
    minimumWidth: 520
    minimumHeight: height
    maximumWidth: 520
    maximumHeight: height
    color: Appearance.windowBackgroundColor

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        RowLayout {
            spacing: 12
            Layout.fillWidth: true

            TabrelSymbol {
                Layout.preferredWidth: 28
                Layout.preferredHeight: 28
                Layout.alignment: Qt.AlignTop
                name: "exclamationmark.triangle.fill"
                color: TabrelPalette.warning
                Accessible.ignored: true
            }

            Text {
                objectName: "problemTitle"
                Layout.fillWidth: true
                text: qsTr("Pellary is not recording")
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Appearance.labelColor
                wrapMode: Text.WordWrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }

        Text {
            objectName: "problemMessage"
            Layout.fillWidth: true
            text: window.message
            font.pixelSize: 13
            color: Appearance.labelColor
            wrapMode: Text.WordWrap
            textFormat: Text.PlainText
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "problemNote"
            Layout.fillWidth: true
            text: window.canTryAgain ? qsTr("Nothing you copy is kept until Pellary can start.")
                                     : qsTr("Nothing you copy is kept until Pellary is started again.")
            font.pixelSize: 12
            color: Appearance.secondaryLabelColor
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Item { Layout.fillWidth: true }

            Button {
                objectName: "quitButton"
                text: qsTr("Quit Pellary")
                onClicked: window.quitRequested()
            }

            Button {
                objectName: "startNewHistoryButton"
                Accessible.ignored: !visible
                visible: window.canStartNewHistory
                text: qsTr("Start a new history")
                enabled: !window.busy
                onClicked: window.startNewHistoryRequested()
            }

            Button {
                objectName: "tryAgainButton"
                Accessible.ignored: !visible
                visible: window.canTryAgain
                text: qsTr("Try again")
                highlighted: true
                enabled: !window.busy
                focus: true
                onClicked: window.tryAgainRequested()
                Keys.onReturnPressed: if (enabled) window.tryAgainRequested()
            }
        }
    }
}
