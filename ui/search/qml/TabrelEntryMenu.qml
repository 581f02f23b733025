import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// The one context menu of the search panel's rows, made the first time a
// row asks for it.
Item {
    id: holder

    required property TabrelSearchViewAdapter adapter

    function openFor(entry) {
        menu.uuid = entry
        menu.popup()
    }

    Menu {
        id: menu
        objectName: "entryContextMenu"
        palette.window: TabrelPalette.surfaceRaised
        palette.windowText: TabrelPalette.text
        palette.base: TabrelPalette.surfaceRaised
        palette.light: TabrelPalette.surfaceRaised
        palette.midlight: TabrelPalette.neutralFill
        palette.mid: TabrelPalette.line
        palette.dark: TabrelPalette.mutedText
        palette.highlight: TabrelPalette.accent
        palette.highlightedText: TabrelPalette.surfaceInset

        property string uuid

        MenuItem {
            objectName: "deleteEntryItem"
            text: qsTr("Delete entry…")
            icon.source: "qrc:/qt/qml/Pellary/Foundation/icons/trash.svg"
            // The danger red, lighter in the dark look to stay readable.
            icon.color: Appearance.dark ? DesignTokens.color.danger : "#C62828"
            palette.windowText: Appearance.dark ? DesignTokens.color.danger : "#C62828"
            onTriggered: holder.adapter.deleteEntry(menu.uuid)
        }
    }
}
