import QtQuick
import Pellary.Foundation

// The search panel's two deletion alerts, the question before a deletion
// and the error after a failed one, made the first time either is wanted.
// They open and close as the adapter says.
Item {
    id: alerts

    required property TabrelSearchViewAdapter adapter

    function sync() {
        if (adapter.hasDeletionConfirmation && !deletionAlert.visible)
            deletionAlert.open()
        else if (!adapter.hasDeletionConfirmation && deletionAlert.visible)
            deletionAlert.close()
        if (adapter.hasDeletionError && !errorAlert.visible)
            errorAlert.open()
        else if (!adapter.hasDeletionError && errorAlert.visible)
            errorAlert.close()
    }

    TabrelDialog {
        id: deletionAlert
        objectName: "deletionAlert"
        title: alerts.adapter.deletionTitle
        message: alerts.adapter.deletionMessage
        safeObjectName: "deletionAlertCancel"
        actionObjectName: "deletionAlertDelete"
        actionText: qsTr("Delete")
        actionLook: "destructive"
        // Any way out but Delete cancels; after Delete nothing is left to cancel.
        onClosed: alerts.adapter.cancelDeletion()
        actionCloses: false
        onActionPressed: {
            alerts.adapter.confirmDeletion()
            deletionAlert.close()
        }
    }

    TabrelDialog {
        id: errorAlert
        objectName: "deletionErrorAlert"
        title: alerts.adapter.errorAlertTitle
        message: alerts.adapter.errorAlertMessage
        // Only an acknowledgement: the one button is the safe one.
        safeText: qsTr("OK")
        safeObjectName: "deletionErrorAlertOK"
        onClosed: alerts.adapter.dismissDeletionError()
    }
}
