import QtQuick
import Pellary.Foundation

// A stored shortcut ("⇧⌥Space") as a row of keycaps carrying Linux key names
// ("Shift", "Alt", "Space"). One element for screen readers, named by the
// description when one is given, else by the joined names
// ("Shift+Alt+Space").
Row {
    id: row

    property string shortcut
    // "small", "regular" or "large".
    property string size: "regular"
    // A string, or nothing (null or undefined).
    property var accessibilityDescription: null
    // "globalHotkey" or "window": ⌘ reads Super for global hotkeys, Ctrl
    // inside our own windows.
    property string keyContext: "window"
    property AppearanceEnvironment environment: Appearance

    readonly property var keycaps: TabrelKeycaps.displayTexts(shortcut, keyContext)
    readonly property string joinedKeyNames: TabrelKeycaps.joinedKeyNames(shortcut, keyContext)

    spacing: TabrelKeycaps.metrics(size).rowSpacing
    Accessible.role: Accessible.StaticText
    Accessible.name: typeof accessibilityDescription === "string" ? accessibilityDescription : joinedKeyNames

    // "·" between two shortcuts of one command ("⌦ · ⌘D") is a separator,
    // drawn as text, not a key.
    Repeater {
        model: row.keycaps

        TabrelKeycap {
            required property string modelData

            objectName: modelData === "\u00B7" ? "keycapSeparator" : "keycap"
            anchors.verticalCenter: parent.verticalCenter
            text: modelData
            size: row.size
            isOnAccent: false
            isSeparator: modelData === "\u00B7"
            environment: row.environment
        }
    }
}
