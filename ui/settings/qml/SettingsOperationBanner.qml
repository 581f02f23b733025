import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// Reports the latest settings action: "Working…" while it runs, then its
// outcome until dismissed. Idle draws nothing and takes no space.
Item {
    id: banner

    // "idle", "running", "succeeded" or "failed", as SettingsViewModel names them.
    property string status: "idle"
    // The outcome's text; unused while idle or running.
    property string message
    property AppearanceEnvironment environment: Appearance

    // The user pressed the dismiss button.
    signal dismiss()

    readonly property var presentation: SettingsComponents.bannerPresentation(status, message)
    readonly property bool shown: presentation.shown
    readonly property bool reduceMotion: environment.reduceMotion
    // What the card shows: kept while it leaves, so it fades out with its text.
    property var displayed: presentation
    // Its colours, from the palette of the look shown now.
    property bool displayedWarns: status === "failed"
    readonly property color tint: displayedWarns ? TabrelPalette.warningForeground : TabrelPalette.accentForeground
    readonly property color fill: displayedWarns ? TabrelPalette.warningTint : TabrelPalette.accentTint

    implicitWidth: shown ? card.implicitWidth : 0
    implicitHeight: shown ? card.implicitHeight : 0

    onPresentationChanged: {
        if (!presentation.shown)
            return
        displayed = presentation
        displayedWarns = status === "failed"
    }

    Accessible.role: Accessible.StaticText
    Accessible.name: shown ? presentation.message : ""
    Accessible.ignored: !shown

    TabrelCard {
        id: card
        objectName: "bannerCard"

        width: banner.width
        // From the parts' natural sizes, never from the card's own width: a
        // layout that sizes the banner by it would otherwise never settle.
        implicitWidth: 12 + leading.width + content.spacing + messageText.implicitWidth + content.spacing + 12
                       + (dismissButton.visible ? content.spacing + dismissButton.width : 0) + 12
        implicitHeight: content.implicitHeight + 16
        fill: banner.fill
        stroke: Qt.rgba(banner.tint.r, banner.tint.g, banner.tint.b, 0.35)
        radius: 8
        isEmphasized: false
        environment: banner.environment
        visible: opacity > 0
        opacity: banner.shown ? 1 : 0
        // Slides in from the bottom edge unless motion is reduced.
        transform: Translate {
            y: banner.shown || banner.reduceMotion ? 0 : card.height
            Behavior on y {
                enabled: !banner.reduceMotion
                NumberAnimation { duration: DesignTokens.motion.normalMilliseconds; easing.type: Easing.OutCubic }
            }
        }

        Behavior on opacity {
            NumberAnimation {
                duration: DesignTokens.motion.normalMilliseconds
                easing.type: banner.reduceMotion ? Easing.Linear : Easing.OutCubic
            }
        }

        Row {
            id: content
            x: 12
            y: 8
            width: card.width - 24
            spacing: 8

            Item {
                id: leading
                width: 14
                height: 14
                anchors.verticalCenter: parent.verticalCenter

                BusyIndicator {
                    objectName: "bannerProgress"
                    anchors.fill: parent
                    padding: 0
                    visible: banner.displayed.leading === "progress"
                    running: visible && banner.shown
                    Accessible.ignored: true
                }
                TabrelSymbol {
                    objectName: "bannerSymbol"
                    anchors.fill: parent
                    visible: banner.displayed.leading === "symbol"
                    name: banner.displayed.symbol
                    color: banner.tint
                    Accessible.ignored: true
                }
            }

            Text {
                id: messageText
                objectName: "bannerMessage"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, content.width - leading.width - content.spacing
                                   - (dismissButton.visible ? 12 + content.spacing + dismissButton.width : 12))
                text: banner.displayed.message
                font: TabrelTypography.callout
                color: TabrelPalette.text
                wrapMode: Text.Wrap
                Accessible.ignored: true
            }

            // The flexible space of at least 12 before the dismiss button.
            Item {
                width: 12
                height: 1
            }

            Button {
                id: dismissButton
                objectName: "bannerDismissButton"
                Accessible.ignored: !visible
                anchors.verticalCenter: parent.verticalCenter
                visible: banner.displayed.hasDismissButton
                enabled: banner.shown
                width: 18
                height: 18
                padding: 0
                flat: true
                focusPolicy: Qt.TabFocus
                background: Item {}
                contentItem: Item {
                    TabrelSymbol {
                        anchors.centerIn: parent
                        width: 10
                        height: 10
                        name: "xmark"
                        color: TabrelPalette.mutedText
                    }
                }
                Accessible.name: qsTr("Dismiss status")
                onClicked: banner.dismiss()
            }
        }
    }
}
