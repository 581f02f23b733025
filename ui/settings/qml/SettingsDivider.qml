import QtQuick
import Pellary.Foundation

// The line between two rows of a card, starting where the rows' text starts.
Item {
    width: parent ? parent.width : 0
    height: 1

    Rectangle {
        objectName: "dividerLine"
        x: 16
        width: parent.width - 16
        height: 1
        color: TabrelPalette.line
    }
}
