import QtQuick
import QtQuick.Layouts
import Pellary.Foundation

// The preview of an image entry: the picture fitted in, then where it came
// from and its size.
Rectangle {
    id: preview

    property string source
    property string sourceAppName
    property string size

    width: 320
    height: 300
    color: TabrelPalette.surfaceRaised

    ColumnLayout {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        anchors.margins: 12
        spacing: 10

        Image {
            objectName: "previewImage"
            Layout.fillWidth: true
            // Scaled to the width, its proportions kept, never above 260.
            Layout.preferredHeight: Math.min(260, implicitWidth > 0 ? width * implicitHeight / implicitWidth : 260)
            source: preview.source
            cache: false
            fillMode: Image.PreserveAspectFit
            horizontalAlignment: Image.AlignHCenter
            Accessible.role: Accessible.Graphic
            Accessible.name: qsTr("Image preview")
        }

        RowLayout {
            Layout.fillWidth: true

            Text {
                objectName: "previewSource"
                Layout.fillWidth: true
                text: preview.sourceAppName
                elide: Text.ElideMiddle
                font.pixelSize: 10
                font.weight: Font.Medium
                color: TabrelPalette.mutedText
            }

            Text {
                objectName: "previewSize"
                text: preview.size
                font.pixelSize: 10
                font.weight: Font.Medium
                color: TabrelPalette.mutedText
            }
        }

    }
}
