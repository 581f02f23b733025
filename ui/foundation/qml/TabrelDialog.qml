import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Pellary.Foundation

// The one look of our dialogs: a title, a message and whatever a dialog adds
// below them, then two buttons in the desktop's order: the safe one on the
// left, the one that acts on the right. Escape and the safe button reject the
// dialog; the other button accepts it (or only says it was pressed, for a
// dialog its owner closes). The focus starts on the safe button, Return
// presses the button that has the focus, and the focus goes back to where it
// was when the dialog closes.
Dialog {
    id: dialog

    property string message
    // A symbol beside the title, none when empty.
    property string symbol
    property string safeText: qsTr("Cancel")
    // None: the dialog only informs, and its one button closes it.
    property string actionText
    // "prominent" (filled with the accent) or "destructive" (warning text).
    property string actionLook: "prominent"
    property bool actionEnabled: true
    // False: pressing the action only emits actionPressed; the owner closes.
    property bool actionCloses: true
    property string safeObjectName: "dialogSafeButton"
    property string actionObjectName: "dialogActionButton"
    property AppearanceEnvironment environment: Appearance
    // False for a dialog that fills a window of its own: no card edge.
    property bool framed: true
    // What has the focus once the dialog is open.
    property Item initialFocusItem: safeButton
    readonly property alias safeButton: safeButton
    readonly property alias actionButton: actionButton
    default property alias extra: extraContent.data

    // The palette follows the look, light or dark; content a dialog adds
    // reads these.
    readonly property color titleColor: TabrelPalette.text
    readonly property color messageColor: TabrelPalette.mutedText

    // The item that had the focus before the dialog opened.
    property Item opener: null

    signal actionPressed()

    parent: T.Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(420, parent ? parent.width - 48 : 420)
    modal: true
    focus: true
    padding: 24
    bottomPadding: 16
    closePolicy: Popup.CloseOnEscape
    header: null

    onAboutToShow: dialog.opener = body.Window.activeFocusItem
    // Later, so that the popup's own focus handling has run.
    onOpened: Qt.callLater(() => {
        if (dialog.visible && dialog.initialFocusItem)
            dialog.initialFocusItem.forceActiveFocus(Qt.TabFocusReason)
    })
    onClosed: {
        const opener = dialog.opener
        dialog.opener = null
        if (opener && opener.visible && opener.enabled)
            opener.forceActiveFocus(Qt.TabFocusReason)
    }

    background: Rectangle {
        objectName: "dialogBackground"
        radius: dialog.framed ? 12 : 0
        color: TabrelPalette.surfaceRaised
        border.color: TabrelPalette.line
        border.width: dialog.framed ? 1 : 0
        antialiasing: true

        // The window's ring is drawn under the popup layer: the dialog rings
        // its own controls.
        TabrelFocusRing {}
    }

    contentItem: Column {
        id: body
        spacing: 12

        Row {
            width: parent.width
            spacing: 10

            TabrelSymbol {
                id: titleSymbol
                visible: dialog.symbol !== ""
                width: 22
                height: 22
                anchors.verticalCenter: parent.verticalCenter
                name: dialog.symbol
                color: TabrelPalette.warningForeground
                Accessible.ignored: true
            }
            Text {
                objectName: "dialogTitle"
                width: parent.width - (titleSymbol.visible ? titleSymbol.width + parent.spacing : 0)
                anchors.verticalCenter: parent.verticalCenter
                text: dialog.title
                textFormat: Text.PlainText
                font.family: TabrelTypography.headline.family
                font.pixelSize: 17
                font.weight: Font.DemiBold
                color: dialog.titleColor
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
                Accessible.name: text
            }
        }
        Text {
            objectName: "dialogMessage"
            visible: text !== ""
            width: parent.width
            text: dialog.message
            textFormat: Text.PlainText
            font: TabrelTypography.body
            color: dialog.messageColor
            wrapMode: Text.Wrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
        Column {
            id: extraContent
            visible: children.length > 0
            width: parent.width
            spacing: 12
        }
    }

    footer: Item {
        implicitHeight: buttons.implicitHeight + 20
        implicitWidth: buttons.implicitWidth + 48

        Row {
            id: buttons
            objectName: "dialogButtons"
            anchors.right: parent.right
            anchors.rightMargin: 24
            anchors.top: parent.top
            spacing: 8

            SettingsActionButton {
                id: safeButton
                objectName: dialog.safeObjectName
                text: dialog.safeText
                environment: dialog.environment
                onClicked: dialog.reject()
                Keys.onReturnPressed: safeButton.clicked()
                Keys.onEnterPressed: safeButton.clicked()
            }
            SettingsActionButton {
                id: actionButton
                objectName: dialog.actionObjectName
                visible: dialog.actionText !== ""
                text: dialog.actionText
                look: dialog.actionLook
                enabled: dialog.actionEnabled
                environment: dialog.environment
                onClicked: {
                    dialog.actionPressed()
                    if (dialog.actionCloses)
                        dialog.accept()
                }
                Keys.onReturnPressed: actionButton.clicked()
                Keys.onEnterPressed: actionButton.clicked()
            }
        }
    }
}
