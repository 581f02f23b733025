import QtQuick
import QtQuick.Controls.Basic

// Carries the help text of the control inside it: a disabled control takes
// no hover, so the tooltip hangs on this wrapper.
Item {
    id: wrapper

    property string helpText
    default property alias control: holder.data

    implicitWidth: holder.childrenRect.width
    implicitHeight: holder.childrenRect.height
    width: implicitWidth
    height: implicitHeight
    ToolTip.visible: hover.hovered && helpText !== ""
    ToolTip.text: helpText

    Item {
        id: holder
        anchors.fill: parent
    }
    HoverHandler {
        id: hover
    }
}
