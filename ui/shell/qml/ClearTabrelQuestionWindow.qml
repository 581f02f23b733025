import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellary.Foundation

// Asked when another program wants the history cleared: nothing is deleted
// unless the person chooses Clear. Closing the window is Cancel.
Window {
    id: window

    signal answered(bool clear)

    title: qsTr("Clear the tabrel?")
    width: 440
    height: Math.max(170, content.implicitHeight + 48)
    minimumWidth: 440
    minimumHeight: height
    maximumWidth: 440
    maximumHeight: height
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint
    color: Appearance.windowBackgroundColor

    onClosing: window.answered(false)

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 12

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
                objectName: "questionTitle"
                Layout.fillWidth: true
                text: qsTr("Clear the tabrel?")
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: Appearance.labelColor
                wrapMode: Text.WordWrap
            }
        }

        Text {
            objectName: "questionMessage"
            Layout.fillWidth: true
            text: qsTr("All entries except pinned ones will be deleted from this computer.")
            font.pixelSize: 13
            color: Appearance.labelColor
            wrapMode: Text.WordWrap
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Item { Layout.fillWidth: true }

            Button {
                objectName: "cancelButton"
                text: qsTr("Cancel")
                // The safe answer is the one Return and Escape give.
                focus: true
                onClicked: window.answered(false)
                Keys.onReturnPressed: window.answered(false)
                Keys.onEscapePressed: window.answered(false)
            }

            Button {
                objectName: "clearButton"
                text: qsTr("Clear")
                onClicked: window.answered(true)
                Keys.onEscapePressed: window.answered(false)
            }
        }
    }
}
