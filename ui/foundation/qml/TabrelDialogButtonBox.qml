import QtQuick
import QtQuick.Controls.Basic

// The buttons of every dialog of ours: ordered by their roles as the
// desktop's platform theme lays out dialog buttons, on the dialog's own
// surface. A button's role (DialogButtonBox.buttonRole) accepts or rejects
// the dialog; its own onClicked adds only what the role does not. The list
// holding them keeps no current button of its own, so the focus stays on the
// button the dialog gives it (the safe one), not on the first in the row.
DialogButtonBox {
    id: box

    objectName: "dialogButtons"
    spacing: 8
    padding: 12
    alignment: Qt.AlignRight
    background: Item {}

    contentItem: ListView {
        implicitWidth: contentWidth
        model: box.contentModel
        spacing: box.spacing
        orientation: ListView.Horizontal
        boundsBehavior: Flickable.StopAtBounds
        snapMode: ListView.SnapToItem
        currentIndex: -1
        keyNavigationEnabled: false
    }
}
