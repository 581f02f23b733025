import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// A scrolling settings page: title, introduction, then the groups, at most
// 640 wide so that a wide window leaves its extra space on the right.
Flickable {
    id: page

    property string title
    property string introduction
    property AppearanceEnvironment environment: Appearance
    default property alias content: body.data

    clip: true
    contentWidth: width
    contentHeight: stack.height + 24 + 48
    boundsBehavior: Flickable.StopAtBounds
    ScrollBar.vertical: ScrollBar {
        objectName: "pageScrollBar"
        policy: ScrollBar.AlwaysOn
    }

    TabrelFocusScroller {
        parent: page
        flickable: page
    }

    Rectangle {
        parent: page
        z: -1
        anchors.fill: parent
        color: TabrelPalette.surfacePrimary
    }

    Column {
        id: stack
        x: 32
        y: 24
        width: Math.max(0, Math.min(640, page.width - 64))
        spacing: 24

        Column {
            objectName: "pageHeader"
            width: parent.width
            spacing: 4

            Text {
                objectName: "pageTitle"
                width: parent.width
                text: page.title
                font: TabrelTypography.title
                color: TabrelPalette.text
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
            Text {
                objectName: "pageIntroduction"
                width: parent.width
                text: page.introduction
                font: TabrelTypography.body
                color: TabrelPalette.mutedText
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Column {
            id: body
            objectName: "pageBody"
            width: parent.width
            spacing: 24
        }
    }
}
