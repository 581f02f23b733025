import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellary.Foundation

// What "Check for Updates…" opens: Pellary comes from the system's package
// manager, which also updates it; the desktop's software updater when one
// is installed.
Window {
    id: window

    property string version
    property bool hasSoftwareUpdater: false

    signal openSoftwareUpdaterRequested()

    title: qsTr("Check for Updates")
    width: 440
    height: Math.max(170, content.implicitHeight + 48)
    minimumWidth: 440
    maximumWidth: 440
    minimumHeight: height
    maximumHeight: height
    color: Appearance.windowBackgroundColor

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 24
        spacing: 14

        Text {
            Layout.fillWidth: true
            text: qsTr("Check for Updates")
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Appearance.labelColor
        }

        Text {
            objectName: "updateMessage"
            Layout.fillWidth: true
            text: qsTr("Pellary is updated by your system's package manager. This is version %1.").arg(window.version)
            wrapMode: Text.WordWrap
            font.pixelSize: 13
            color: Appearance.labelColor
        }

        Item { Layout.fillHeight: true }

        RowLayout {
            Layout.fillWidth: true
            spacing: 10

            Item { Layout.fillWidth: true }

            Button {
                objectName: "openSoftwareUpdaterButton"
                visible: window.hasSoftwareUpdater
                text: qsTr("Open Software Updater")
                onClicked: window.openSoftwareUpdaterRequested()
            }
            Button {
                objectName: "updateOkButton"
                text: qsTr("OK")
                highlighted: true
                focus: true
                onClicked: window.close()
                Keys.onReturnPressed: window.close()
            }
        }
    }
}
