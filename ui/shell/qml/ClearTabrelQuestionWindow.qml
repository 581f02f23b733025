import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// Asked when another program wants the history cleared: nothing is deleted
// unless the person chooses Clear. The question is our one dialog, filling a
// window of its own; Escape, Cancel and closing the window say no.
Window {
    id: window

    signal answered(bool clear)

    // Opens the question; the window shows it each time it is asked.
    function ask() {
        if (!question.opened)
            question.open()
    }

    title: qsTr("Clear the tabrel?")
    width: 440
    height: question.implicitHeight
    minimumWidth: 440
    minimumHeight: height
    maximumWidth: 440
    maximumHeight: height
    flags: Qt.Dialog | Qt.WindowStaysOnTopHint
    color: TabrelPalette.surfaceRaised

    onClosing: window.answered(false)

    TabrelDialog {
        id: question
        objectName: "clearTabrelQuestion"
        width: window.width
        modal: false
        dim: false
        closePolicy: Popup.CloseOnEscape
        title: qsTr("Clear the tabrel?")
        message: qsTr("All entries except pinned ones will be deleted from this computer.")
        symbol: "exclamationmark.triangle.fill"
        safeObjectName: "cancelButton"
        actionObjectName: "clearButton"
        actionText: qsTr("Clear")
        actionLook: "destructive"
        onAccepted: window.answered(true)
        onRejected: window.answered(false)
        // The window is the dialog: no card round it.
        framed: false
    }
}
