import QtQuick
import Pellary.Foundation

// The settings window: the root view over what the application gives it.
Window {
    id: window

    property SettingsViewModel model
    property SnippetLibraryHandle snippetLibrary
    property GlobalShortcutRegistrar registrar: null
    property SyncServerSignIn signIn: null
    readonly property SettingsRootView root: rootView

    objectName: "settingsWindow"
    title: qsTr("Pellary Settings")
    // What the screen it opens on holds, less room for the window's frame:
    // a smaller screen (or a larger scale) gets a smaller window whose pages
    // scroll.
    readonly property int roomWidth: Math.min(Screen.width, Screen.desktopAvailableWidth) - 16
    readonly property int roomHeight: Math.min(Screen.height, Screen.desktopAvailableHeight) - 48

    width: Math.min(900, roomWidth)
    height: Math.min(660, roomHeight)
    minimumWidth: Math.min(860, roomWidth)
    minimumHeight: Math.min(620, roomHeight)
    color: TabrelPalette.surfacePrimary

    // Opened, the window has the keyboard on one of its controls, and says
    // so to a screen reader; one that keeps a control focused from before
    // goes back to it.
    onActiveChanged: {
        if (active && (!activeFocusItem || activeFocusItem === contentItem || activeFocusItem === rootView))
            rootView.focusFirstStop()
    }

    // Escape and Ctrl+W close the window; an open dropdown or sheet takes
    // Escape first.
    Shortcut {
        sequences: [StandardKey.Close, StandardKey.Cancel]
        onActivated: window.close()
    }

    SettingsRootView {
        id: rootView
        anchors.fill: parent
        model: window.model
        snippetLibrary: window.snippetLibrary
        registrar: window.registrar
        signIn: window.signIn
    }
}
