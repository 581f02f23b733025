import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// The whole settings window: a sidebar of the seven sections in three groups,
// the selected section's page (built afresh each time it is selected), and
// the window's one banner under the page.
Rectangle {
    id: root

    property SettingsViewModel model
    property SnippetLibraryHandle snippetLibrary
    // Optional: without them the Shortcuts page only stores edits and the
    // Sync page has no sign-in.
    property GlobalShortcutRegistrar registrar: null
    property SyncServerSignIn signIn: null
    // "all" or "detailOnly" (see SettingsSidebar.toggledColumnVisibility).
    property string columnVisibility: "all"

    readonly property string selectedSection: model ? model.selectedSection : "general"
    readonly property Item page: pageLoader.item

    objectName: "settingsRootView"
    implicitWidth: 860
    implicitHeight: 620
    color: TabrelPalette.surfacePrimary

    SettingsBannerModel {
        id: bannerModel
        settings: root.model
    }

    // ---- pages, one per section
    Component {
        id: generalPage
        GeneralSettingsView { model: root.model }
    }
    Component {
        id: shortcutsPage
        ShortcutSettingsView {
            model: root.model
            registrar: root.registrar
        }
    }
    Component {
        id: snippetsPage
        SnippetManagementView { library: root.snippetLibrary }
    }
    Component {
        id: tabrelPage
        TabrelSettingsView { model: root.model }
    }
    Component {
        id: privacyPage
        PrivacySettingsView { model: root.model }
    }
    Component {
        id: syncPage
        SyncSettingsView {
            model: root.model
            signIn: root.signIn
        }
    }
    Component {
        id: aboutPage
        AboutSettingsView {}
    }

    function pageFor(section) {
        switch (section) {
        case "shortcuts": return shortcutsPage
        case "snippets": return snippetsPage
        case "tabrel": return tabrelPage
        case "privacy": return privacyPage
        case "sync": return syncPage
        case "about": return aboutPage
        }
        return generalPage
    }

    // Gives the keyboard to the sections list (the page's own controls
    // when the sidebar is hidden), as a window that opens needs a place for it.
    function focusFirstStop() {
        if (sidebar.visible)
            sidebar.forceActiveFocus(Qt.TabFocusReason)
        else
            root.nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
    }

    // ---- sidebar
    Rectangle {
        id: sidebar
        objectName: "settingsSidebar"
        visible: root.columnVisibility !== "detailOnly"
        width: visible ? 200 : 0
        height: parent.height
        color: TabrelPalette.surfaceRaised
        activeFocusOnTab: true
        // The ring goes round the selected section, while the keyboard is in
        // use: a click leaves it off until the next key.
        property Item focusRingItem: null
        property bool focusRingHidden: false
        onActiveFocusChanged: if (!activeFocus) focusRingHidden = false
        Accessible.role: Accessible.List
        Accessible.name: qsTr("Settings sections")
        Keys.onUpPressed: {
            focusRingHidden = false
            if (root.model) root.model.selectedSection = SettingsSidebar.neighbourSection(root.selectedSection, -1)
        }
        Keys.onDownPressed: {
            focusRingHidden = false
            if (root.model) root.model.selectedSection = SettingsSidebar.neighbourSection(root.selectedSection, 1)
        }

        Rectangle {
            anchors.right: parent.right
            width: 1
            height: parent.height
            color: TabrelPalette.line
        }

        Column {
            x: 10
            y: 12
            width: parent.width - 20
            spacing: 2

            Text {
                objectName: "sidebarTitle"
                leftPadding: 8
                bottomPadding: 6
                text: qsTr("Pellary")
                font: TabrelTypography.headline
                color: TabrelPalette.text
            }

            Repeater {
                model: SettingsSidebar.groups

                Column {
                    id: group
                    required property var modelData
                    objectName: "sidebarGroup"
                    width: parent.width
                    spacing: 1

                    Text {
                        objectName: "sidebarGroupHeader"
                        leftPadding: 8
                        topPadding: 10
                        bottomPadding: 3
                        text: group.modelData.title
                        font: TabrelTypography.caption
                        color: TabrelPalette.mutedText
                        Accessible.role: Accessible.Heading
                        Accessible.name: text
                    }

                    Repeater {
                        model: group.modelData.sections

                        Rectangle {
                            id: sectionRow
                            required property var modelData
                            readonly property bool selected: modelData.section === root.selectedSection

                            objectName: "sidebarRow_" + modelData.section
                            onSelectedChanged: if (selected) sidebar.focusRingItem = sectionRow
                            Component.onCompleted: if (selected) sidebar.focusRingItem = sectionRow
                            width: group.width
                            height: 28
                            radius: 6
                            color: selected ? TabrelPalette.accentTint : (hover.hovered ? TabrelPalette.neutralFill : "transparent")
                            Accessible.role: Accessible.ListItem
                            Accessible.name: modelData.title
                            Accessible.selected: selected

                            Row {
                                x: 8
                                spacing: 8
                                anchors.verticalCenter: parent.verticalCenter

                                TabrelSymbol {
                                    width: 15
                                    height: 15
                                    anchors.verticalCenter: parent.verticalCenter
                                    name: sectionRow.modelData.symbol
                                    color: sectionRow.selected ? TabrelPalette.accentForeground : TabrelPalette.text
                                }
                                Text {
                                    objectName: "sidebarRowTitle"
                                    anchors.verticalCenter: parent.verticalCenter
                                    text: sectionRow.modelData.title
                                    font: sectionRow.selected ? TabrelTypography.bodyEmphasis : TabrelTypography.body
                                    color: TabrelPalette.text
                                    Accessible.ignored: true
                                }
                            }
                            HoverHandler {
                                id: hover
                            }
                            TapHandler {
                                onTapped: {
                                    if (root.model) root.model.selectedSection = sectionRow.modelData.section
                                    sidebar.focusRingHidden = true
                                    sidebar.forceActiveFocus(Qt.MouseFocusReason)
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    // ---- detail: toolbar, page, banner
    Item {
        id: detail
        objectName: "settingsDetail"
        x: sidebar.width
        width: parent.width - sidebar.width
        height: parent.height

        Rectangle {
            id: toolbar
            width: parent.width
            height: 36
            color: TabrelPalette.surfacePrimary

            Button {
                id: sidebarToggle
                objectName: "sidebarToggleButton"
                x: 10
                anchors.verticalCenter: parent.verticalCenter
                width: 28
                height: 24
                padding: 0
                flat: true
                Accessible.name: qsTr("Toggle settings sidebar")
                ToolTip.visible: hovered
                ToolTip.text: qsTr("Toggle settings sidebar")
                ToolTip.delay: 600
                onClicked: root.columnVisibility = SettingsSidebar.toggledColumnVisibility(root.columnVisibility)
                contentItem: Item {
                    TabrelSymbol {
                        anchors.centerIn: parent
                        width: 16
                        height: 16
                        name: "sidebar.left"
                        color: TabrelPalette.text
                    }
                }
                background: Rectangle {
                    radius: 5
                    color: sidebarToggle.down || sidebarToggle.hovered ? TabrelPalette.neutralFill : "transparent"
                }
            }
        }

        Loader {
            id: pageLoader
            objectName: "settingsPageLoader"
            y: toolbar.height
            width: parent.width
            height: parent.height - toolbar.height - bannerArea.height
            sourceComponent: root.pageFor(root.selectedSection)
        }

        // Takes no space while there is nothing to report.
        Item {
            id: bannerArea
            objectName: "bannerArea"
            anchors.bottom: parent.bottom
            width: parent.width
            height: banner.shown ? banner.implicitHeight + 12 : 0

            SettingsOperationBanner {
                id: banner
                objectName: "settingsBanner"
                x: 32
                width: parent.width - 64
                status: bannerModel.status
                message: bannerModel.message
                onDismiss: bannerModel.dismiss()
            }
        }
    }

    TabrelFocusRing {}
}
