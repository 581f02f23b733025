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
    color: Appearance.windowBackgroundColor

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 10

        Image {
            objectName: "previewImage"
            Layout.fillWidth: true
            Layout.preferredHeight: Math.min(260, implicitHeight > 0 ? implicitHeight * Math.min(1, width / Math.max(1, implicitWidth)) : 260)
            Layout.maximumHeight: 260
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
                color: Appearance.secondaryLabelColor
            }

            Text {
                objectName: "previewSize"
                text: preview.size
                font.pixelSize: 10
                font.weight: Font.Medium
                color: Appearance.secondaryLabelColor
            }
        }

        Item { Layout.fillHeight: true }
    }
}
