import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellary.Foundation

// The first-run window until its steps exist: one button finishes onboarding.
Window {
    id: window

    signal completeRequested()

    title: qsTr("Welcome to Pellary")
    width: 780
    height: 640
    minimumWidth: 780
    minimumHeight: 640
    maximumWidth: 780
    maximumHeight: 640
    color: Appearance.windowBackgroundColor

    ColumnLayout {
        anchors.centerIn: parent
        width: 420
        spacing: 18

        TabrelSymbol {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            name: "list.bullet.rectangle.portrait"
            color: TabrelPalette.accent
            Accessible.ignored: true
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Welcome to Pellary")
            font.pixelSize: 22
            font.weight: Font.DemiBold
            color: Appearance.labelColor
        }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: qsTr("Pellary keeps an encrypted history of what you copy.")
            font.pixelSize: 13
            color: Appearance.secondaryLabelColor
            wrapMode: Text.WordWrap
        }

        Button {
            objectName: "completeButton"
            Layout.alignment: Qt.AlignHCenter
            text: qsTr("Start Using Pellary")
            highlighted: true
            focus: true
            onClicked: window.completeRequested()
            Keys.onReturnPressed: window.completeRequested()
        }
    }
}
