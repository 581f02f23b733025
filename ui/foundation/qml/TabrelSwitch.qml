import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// The one switch of every window: an accent track with a raised knob while
// on, a neutral track with a knob that stands out from it (and from the card
// it sits on) while off, light or dark. `label` names it for screen readers
// and is not drawn: the text beside it says what it does. Writes happen in
// onToggled only.
Switch {
    id: toggle

    property string label

    text: ""
    padding: 0
    spacing: 0
    implicitWidth: 34
    implicitHeight: 20
    opacity: enabled ? 1 : 0.45
    Accessible.name: label
    Accessible.ignored: !visible

    indicator: Rectangle {
        objectName: "toggleTrack"
        implicitWidth: 34
        implicitHeight: 20
        x: toggle.leftPadding
        y: (toggle.height - height) / 2
        radius: height / 2
        antialiasing: true
        color: toggle.checked ? TabrelPalette.accent : TabrelPalette.neutralFill
        border.color: toggle.visualFocus ? TabrelPalette.accentForeground
                                         : toggle.checked ? TabrelPalette.accent : TabrelPalette.line
        border.width: toggle.visualFocus ? 2 : 1

        Rectangle {
            objectName: "toggleKnob"
            x: toggle.checked ? parent.width - width - 2 : 2
            y: 2
            width: parent.height - 4
            height: width
            radius: width / 2
            antialiasing: true
            // A dark knob would vanish into the dark track when off.
            color: !toggle.checked && Appearance.dark ? TabrelPalette.mutedText : TabrelPalette.surfaceRaised
            border.color: TabrelPalette.line
        }
    }
    contentItem: Item {}
}
