import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// Asks for the typed word before the whole tabrel is deleted. Its presence
// and the word live in the page model: a failed deletion keeps both, so the
// page model, not the button, closes it.
TabrelDialog {
    id: sheet

    property TabrelPageModel pageModel

    objectName: "deleteTabrelConfirmation"
    symbol: "trash.slash"
    title: qsTr("Delete the entire tabrel?")
    message: qsTr("This permanently removes entries, payloads, and synced copies. Pinned entries are removed too.")
    safeObjectName: "deleteCancel"
    actionObjectName: "deleteEverything"
    actionText: qsTr("Delete everything")
    actionLook: "destructive"
    actionEnabled: sheet.pageModel ? sheet.pageModel.deleteEnabled : false
    actionCloses: false
    onActionPressed: sheet.pageModel.deleteEverything()
    onRejected: sheet.pageModel.cancelDelete()

    Text {
        objectName: "deletePrompt"
        width: parent.width
        text: qsTr("Type DELETE to continue")
        font: TabrelTypography.bodyEmphasis
        color: sheet.titleColor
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
