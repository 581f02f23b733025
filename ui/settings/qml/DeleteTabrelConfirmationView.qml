import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Pellary.Foundation

// Asks for the typed word before the whole tabrel is deleted. Its presence
// and the word live in the page model: a failed deletion keeps both.
Dialog {
    id: sheet

    property TabrelPageModel pageModel
    property AppearanceEnvironment environment: Appearance

    objectName: "deleteTabrelConfirmation"
    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: 420
    modal: true
    focus: true
    padding: 24
    closePolicy: Popup.CloseOnEscape
    onRejected: sheet.pageModel.cancelDelete()
    onOpened: word.forceActiveFocus()

    background: Rectangle {
        radius: 12
        color: TabrelPalette.surfaceRaised
        border.color: TabrelPalette.line
    }

    contentItem: Column {
        spacing: 16

        TabrelSymbol {
            width: 30
            height: 30
            name: "trash.slash"
            color: TabrelPalette.warningForeground
            Accessible.ignored: true
        }
        Text {
            objectName: "deleteTitle"
            width: parent.width
            text: qsTr("Delete the entire tabrel?")
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: TabrelPalette.text
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "deleteMessage"
            width: parent.width
            text: qsTr("This permanently removes entries, payloads, and synced copies. Pinned entries are removed too.")
            font.pixelSize: 13
            color: TabrelPalette.mutedText
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "deletePrompt"
            width: parent.width
            text: qsTr("Type DELETE to continue")
            font.pixelSize: 12
            font.weight: Font.Medium
            color: TabrelPalette.text
        }
        SettingsTextField {
            id: word
            objectName: "deleteConfirmationField"
            width: parent.width
            placeholderText: "DELETE"
            label: qsTr("Delete confirmation word")
            text: sheet.pageModel ? sheet.pageModel.deleteConfirmationWord : ""
            onTextEdited: sheet.pageModel.deleteConfirmationWord = text
        }
    }

    // In the desktop's order, as every dialog of ours.
    footer: TabrelDialogButtonBox {
        leftPadding: 24
        rightPadding: 24
        bottomPadding: 20
        topPadding: 0

        SettingsActionButton {
            objectName: "deleteCancel"
            text: qsTr("Cancel")
            environment: sheet.environment
            DialogButtonBox.buttonRole: DialogButtonBox.RejectRole
            onClicked: sheet.pageModel.cancelDelete()
        }
        SettingsActionButton {
            id: deleteButton
            objectName: "deleteEverything"
            look: "destructive"
            text: qsTr("Delete everything")
            environment: sheet.environment
            enabled: sheet.pageModel ? sheet.pageModel.deleteEnabled : false
            DialogButtonBox.buttonRole: DialogButtonBox.DestructiveRole
            onClicked: sheet.pageModel.deleteEverything()
        }
    }
}
