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
    width: 900
    height: 660
    minimumWidth: 860
    minimumHeight: 620
    color: TabrelPalette.surfacePrimary

    SettingsRootView {
        id: rootView
        anchors.fill: parent
        model: window.model
        snippetLibrary: window.snippetLibrary
        registrar: window.registrar
        signIn: window.signIn
    }
}
