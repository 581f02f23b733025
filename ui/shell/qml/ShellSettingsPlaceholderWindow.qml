import QtQuick
import Pellary.Foundation

// The settings window until its pages exist.
Window {
    title: qsTr("Pellary Settings")
    width: 640
    height: 480
    color: Appearance.windowBackgroundColor

    TabrelPlaceholderView {
        anchors.fill: parent
    }
}
