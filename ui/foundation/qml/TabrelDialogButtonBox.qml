import QtQuick
import QtQuick.Controls.Basic

// The buttons of every dialog of ours: ordered by their roles as the
// desktop's platform theme lays out dialog buttons, on the dialog's own
// surface. A button's role (DialogButtonBox.buttonRole) accepts or rejects
// the dialog; its own onClicked adds only what the role does not.
DialogButtonBox {
    objectName: "dialogButtons"
    spacing: 8
    padding: 12
    alignment: Qt.AlignRight
    background: Item {}
}
