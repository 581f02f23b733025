import QtQuick
import Pellary.Foundation

// One privacy preset to pick: its symbol, a selection mark, title and
// description, on a card that turns accent when selected. With the other
// cards it forms a radio group: Tab stops on one card (`isTabStop`), the
// arrows move on (`moved`), Space chooses.
TabrelCard {
    id: card

    property string symbol
    property string title
    property string description
    property bool selected: false
    property bool isTabStop: selected
    // A click focuses the card without the keyboard's ring.
    property bool focusRingHidden: false

    signal clicked()
    // -1 back, +1 forward.
    signal moved(int step)

    fill: selected ? TabrelPalette.accentTint : TabrelPalette.surfaceRaised
    stroke: selected ? TabrelPalette.accentForeground : TabrelPalette.line
    radius: 14
    isEmphasized: selected
    implicitHeight: Math.max(132, stack.implicitHeight + 24)
    Accessible.role: Accessible.RadioButton
    Accessible.name: title + ", " + description
    Accessible.checkable: true
    Accessible.checked: selected
    Accessible.focusable: true
    Accessible.onPressAction: clicked()
    Accessible.onToggleAction: clicked()
    activeFocusOnTab: isTabStop
    onActiveFocusChanged: if (!activeFocus) focusRingHidden = false
    Keys.onUpPressed: moved(-1)
    Keys.onLeftPressed: moved(LayoutMirroring.enabled ? 1 : -1)
    Keys.onDownPressed: moved(1)
    Keys.onRightPressed: moved(LayoutMirroring.enabled ? -1 : 1)
    Keys.onSpacePressed: clicked()

    Column {
        id: stack
        x: 12
        y: 12
        width: card.width - 24
        spacing: 8

        Item {
            width: parent.width
            height: 20

            TabrelSymbol {
                objectName: "presetSymbol"
                anchors.verticalCenter: parent.verticalCenter
                width: 20
                height: 20
                name: card.symbol
                color: card.selected ? TabrelPalette.accentForeground : TabrelPalette.mutedText
                Accessible.ignored: true
            }

            TabrelSymbol {
                objectName: "presetMark"
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                name: card.selected ? "checkmark.circle.fill" : "circle"
                color: card.selected ? TabrelPalette.accentForeground : TabrelPalette.line
                Accessible.ignored: true
            }
        }

        Text {
            objectName: "presetTitle"
            width: parent.width
            text: card.title
            font: TabrelTypography.headline
            color: TabrelPalette.text
            wrapMode: Text.Wrap
        }

        Text {
            objectName: "presetDescription"
            width: parent.width
            text: card.description
            font: TabrelTypography.callout
            color: TabrelPalette.mutedText
            wrapMode: Text.Wrap
        }
    }

    TapHandler {
        onTapped: {
            card.focusRingHidden = true
            card.forceActiveFocus(Qt.MouseFocusReason)
            card.clicked()
        }
    }
}
