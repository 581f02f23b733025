import QtQuick
import Pellary.Foundation

// The search panel's fixed hotkey as keycaps: Shift, Alt, Space. It does not
// follow the shortcut settings, as the hotkey itself does not.
TabrelKeycapRow {
    shortcut: "\u21E7\u2325Space"
    keyContext: "globalHotkey"
    size: "small"
    accessibilityDescription: qsTr("Shift Alt Space")
}
