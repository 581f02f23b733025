import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// A whole-pane state of the tabrel (TabrelStates.emptyTabrel, …): its icon,
// title, message and, when both the state names an action and the view has
// one, a button. A change of state crosses over as one transition.
Item {
    id: stateView

    // A descriptor as TabrelStates gives it.
    required property var descriptor
    // A function run by the button, or null for none.
    property var action: null
    property AppearanceEnvironment environment: Appearance

    readonly property bool showsButton: descriptor.actionTitle !== null && descriptor.actionTitle !== undefined
                                        && typeof action === "function"
    readonly property real mutedOpacity: environment.mutedTextOpacity

    implicitWidth: transition.implicitWidth
    implicitHeight: transition.implicitHeight

    TabrelStateTransition {
        id: transition
        anchors.fill: parent
        identity: stateView.descriptor.id
        environment: stateView.environment
        sourceComponent: content
    }

    Component {
        id: content

        Item {
            implicitWidth: Math.min(360, stack.implicitWidth) + 64
            implicitHeight: stack.implicitHeight + 64
            Accessible.role: Accessible.Grouping

            Column {
                id: stack
                objectName: "stateStack"
                anchors.centerIn: parent
                width: Math.min(360, Math.max(title.implicitWidth, Math.min(360, message.implicitWidth), 120))
                spacing: 16

                BusyIndicator {
                    objectName: "stateProgress"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: stateView.descriptor.kind === "loading"
                    running: visible
                    Accessible.name: TabrelIcons.accessibilityLabel(stateView.descriptor.icon)
                }
                TabrelIconView {
                    objectName: "stateIcon"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: stateView.descriptor.kind !== "loading"
                    icon: stateView.descriptor.icon
                    size: 28
                    isWarning: stateView.descriptor.kind === "error" || stateView.descriptor.kind === "offline"
                    environment: stateView.environment
                }

                Column {
                    objectName: "stateTexts"
                    width: parent.width
                    spacing: 8
                    Accessible.role: Accessible.StaticText
                    Accessible.name: stateView.descriptor.title + ", " + stateView.descriptor.message

                    Text {
                        id: title
                        objectName: "stateTitle"
                        width: parent.width
                        text: stateView.descriptor.title
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: stateView.environment.dark ? TabrelPalette.text : stateView.environment.labelColor
                        Accessible.ignored: true
                    }
                    Text {
                        id: message
                        objectName: "stateMessage"
                        width: parent.width
                        text: stateView.descriptor.message
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: 13
                        color: stateView.environment.dark ? TabrelPalette.mutedText
                                                          : stateView.environment.secondaryLabelColor
                        opacity: stateView.mutedOpacity
                        Accessible.ignored: true
                    }
                }

                Button {
                    id: actionButton
                    objectName: "stateAction"
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: stateView.showsButton
                    text: stateView.showsButton ? stateView.descriptor.actionTitle : ""
                    Accessible.description: stateView.descriptor.actionHint
                    onClicked: stateView.action()

                    contentItem: Text {
                        text: actionButton.text
                        font.pixelSize: 13
                        font.weight: Font.Medium
                        color: TabrelPalette.surfaceInset
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        objectName: "stateActionBackground"
                        implicitWidth: 96
                        implicitHeight: 28
                        radius: 6
                        color: stateView.environment.increasedContrast ? TabrelPalette.colorFromHex("#2FBF8B")
                                                                       : TabrelPalette.accent
                        opacity: actionButton.down ? 0.8 : 1
                    }
                }
            }
        }
    }
}
