import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pellary.Foundation

// The content of the search panel: the search field, the entries grouped into
// Pinned, Today and Earlier beside the preview of the first selected one, and
// the footer. It reads and changes the search view model through its adapter;
// choosing an entry, closing and the command palette go to the owner through
// the adapter's signals. Light or dark as the theme and the desktop say.
Rectangle {
    id: view

    required property TabrelSearchViewAdapter adapter
    property AppearanceEnvironment environment: Appearance

    readonly property color separatorColor: environment.increasedContrast ? TabrelPalette.mutedText : TabrelPalette.line
    readonly property bool hasQuery: adapter.query !== ""
    readonly property int minimumWidth: 640
    readonly property int minimumHeight: 400

    implicitWidth: 800
    implicitHeight: 480
    color: TabrelPalette.surfacePrimary

    Component.onCompleted: {
        adapter.installImageProvider(view)
        searchField.forceActiveFocus()
        syncAlerts()
    }

    // Keys that reach the view go to the panel's keyboard map, as those the
    // panel's owner sees first do.
    function handleKey(event) {
        event.accepted = adapter.pressKey(event.key, event.modifiers, event.nativeScanCode)
    }

    Keys.onPressed: (event) => handleKey(event)

    Shortcut {
        objectName: "settingsShortcut"
        sequence: "Ctrl+,"
        onActivated: view.adapter.requestSettings()
    }

    Connections {
        target: view.adapter
        function onFocusRequested() { searchField.forceActiveFocus() }
        function onPrimarySelectionChanged() { list.scrollTo(view.adapter.primarySelectionUUID, true) }
        function onSelectionShown() { list.showSelection() }
        function onAlertsChanged() { view.syncAlerts() }
    }

    function syncAlerts() { alerts.sync() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // Header.
        Rectangle {
            objectName: "searchHeader"
            Layout.fillWidth: true
            implicitHeight: 58
            color: TabrelPalette.surfaceRaised

            RowLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                spacing: 12

                TabrelSymbol {
                    objectName: "searchSymbol"
                    implicitWidth: 16
                    implicitHeight: 16
                    name: "magnifyingglass"
                    color: view.hasQuery ? TabrelPalette.accentForeground : TabrelPalette.mutedText
                    Accessible.ignored: true
                }

                TextField {
                    id: searchField
                    objectName: "tabrel-search-field"
                    Layout.fillWidth: true
                    text: view.adapter.query
                    placeholderText: qsTr("Search your tabrel")
                    placeholderTextColor: TabrelPalette.mutedText
                    font.pixelSize: 18
                    font.weight: Font.Medium
                    color: TabrelPalette.text
                    selectionColor: TabrelPalette.accentTint
                    selectedTextColor: TabrelPalette.text
                    background: null
                    leftPadding: 0
                    rightPadding: 0
                    Accessible.name: qsTr("Search your tabrel")
                    Accessible.description: qsTr("Typing filters entries immediately")
                    Keys.onPressed: (event) => view.handleKey(event)
                    onTextEdited: view.adapter.query = text
                    onAccepted: view.adapter.submit()
                }

                Item {
                    id: clearButton
                    objectName: "clearSearchButton"
                    Accessible.ignored: !visible
                    implicitWidth: 16
                    implicitHeight: 16
                    visible: opacity > 0
                    opacity: view.hasQuery ? 1 : 0
                    Accessible.role: Accessible.Button
                    Accessible.name: qsTr("Clear search")
                    Accessible.onPressAction: view.adapter.clearSearch()
                    Behavior on opacity {
                        enabled: !view.environment.reduceMotion
                        NumberAnimation { duration: 120; easing.type: Easing.OutQuad }
                    }

                    TabrelSymbol {
                        anchors.fill: parent
                        name: "xmark.circle.fill"
                        color: TabrelPalette.mutedText
                    }
                    TapHandler {
                        enabled: view.hasQuery
                        onTapped: view.adapter.clearSearch()
                    }
                }

                TabrelKeycapRow {
                    objectName: "searchShortcut"
                    shortcut: view.adapter.searchShortcut
                    size: "small"
                    keyContext: "globalHotkey"
                    accessibilityDescription: qsTr("Opens with %1").arg(joinedKeyNames)
                    environment: view.environment
                    Accessible.ignored: true
                }
            }
        }

        Rectangle {
            objectName: "headerDivider"
            Layout.fillWidth: true
            implicitHeight: 1
            color: view.separatorColor
        }

        RowLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            spacing: 0

            Item {
                objectName: "listColumn"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 348
                Layout.preferredWidth: 452

                ListView {
                    id: list
                    objectName: "tabrelEntryList"
                    anchors.fill: parent
                    visible: count > 0
                    clip: true
                    reuseItems: true
                    boundsBehavior: Flickable.StopAtBounds
                    model: view.adapter.entries
                    Accessible.role: Accessible.List
                    Accessible.name: qsTr("Tabrel entries")
                    Accessible.description: view.adapter.entries.entryCountText(count)
                    ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

                    section.property: "group"
                    section.criteria: ViewSection.FullString
                    section.labelPositioning: ViewSection.InlineLabels | ViewSection.CurrentLabelAtStart
                    section.delegate: TabrelSectionHeader {
                        required property string section
                        objectName: "section-" + section
                        width: ListView.view ? ListView.view.width : 0
                        title: section
                        count: view.adapter.entries.groupCounts[section] || 0
                        accessibilityLabel: view.adapter.entries.sectionAccessibilityLabel(section, count)
                    }

                    delegate: TabrelRow {
                        width: ListView.view ? ListView.view.width : 0
                        adapter: view.adapter
                        environment: view.environment
                        onContextMenuRequested: entryMenu.openFor(uuid)
                    }

                    // A new list starts at its top: the selection stays in view.
                    Connections {
                        target: view.adapter.entries
                        function onModelReset() {
                            Qt.callLater(list.showSelection)
                        }
                    }

                    NumberAnimation {
                        id: scrollAnimation
                        objectName: "scrollAnimation"
                        target: list
                        property: "contentY"
                        duration: 120
                        easing.type: Easing.OutQuad
                    }

                    function showSelection() { scrollTo(view.adapter.primarySelectionUUID, false) }

                    // Scrolls just enough to show the entry's row whole; a row
                    // already in view stays where it is, under the pointer too.
                    function scrollTo(uuid, animated) {
                        if (uuid === "")
                            return
                        const row = view.adapter.entries.indexOf(uuid)
                        if (row < 0)
                            return
                        scrollAnimation.stop()
                        if (!animated || view.environment.reduceMotion) {
                            positionViewAtIndex(row, ListView.Contain)
                            return
                        }
                        const from = contentY
                        positionViewAtIndex(row, ListView.Contain)
                        const to = contentY
                        if (to === from)
                            return
                        contentY = from
                        scrollAnimation.from = from
                        scrollAnimation.to = to
                        scrollAnimation.start()
                    }
                }

                // Shown exactly when no entry is visible.
                ColumnLayout {
                    objectName: "emptyState"
                    Accessible.ignored: !visible
                    anchors.fill: parent
                    anchors.margins: 32
                    visible: list.count === 0
                    spacing: 12
                    Accessible.role: Accessible.Grouping

                    Item { Layout.fillHeight: true }

                    Rectangle {
                        Layout.alignment: Qt.AlignHCenter
                        implicitWidth: 58
                        implicitHeight: 58
                        radius: 29
                        color: TabrelPalette.accentTint
                        Accessible.ignored: true

                        TabrelSymbol {
                            objectName: "emptySymbol"
                            anchors.centerIn: parent
                            width: 26
                            height: 26
                            name: view.adapter.emptySymbol
                            color: TabrelPalette.accentForeground
                        }
                    }
                    Text {
                        objectName: "emptyTitle"
                        Layout.alignment: Qt.AlignHCenter
                        text: view.adapter.emptyTitle
                        font.pixelSize: 16
                        font.weight: Font.DemiBold
                        color: TabrelPalette.text
                    }
                    Text {
                        objectName: "emptyMessage"
                        Layout.alignment: Qt.AlignHCenter
                        Layout.maximumWidth: 320
                        Layout.preferredWidth: Math.min(320, implicitWidth)
                        text: view.adapter.emptyMessage
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font: TabrelTypography.body
                        color: TabrelPalette.mutedText
                    }
                    Button {
                        objectName: "clearSearchAndFiltersButton"
                        Accessible.ignored: !visible
                        Layout.alignment: Qt.AlignHCenter
                        Layout.topMargin: 4
                        visible: view.adapter.emptyShowsClearButton
                        text: qsTr("Clear search and filters")
                        font: TabrelTypography.callout
                        palette.buttonText: TabrelPalette.text
                        topPadding: 4
                        bottomPadding: 4
                        leftPadding: 10
                        rightPadding: 10
                        onClicked: view.adapter.clearSearchAndFilters()

                        background: Rectangle {
                            radius: 5
                            color: parent.down ? TabrelPalette.neutralFill : TabrelPalette.surfaceRaised
                            border.color: view.environment.increasedContrast ? TabrelPalette.mutedText
                                                                             : TabrelPalette.line
                            border.width: 1
                        }
                    }

                    Item { Layout.fillHeight: true }
                }
            }

            Rectangle {
                objectName: "previewDivider"
                visible: view.adapter.isPreviewVisible
                Layout.fillHeight: true
                implicitWidth: 1
                color: view.separatorColor
            }

            TabrelPreview {
                objectName: "preview"
                visible: view.adapter.isPreviewVisible
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumWidth: 260
                Layout.preferredWidth: 342
                adapter: view.adapter
                environment: view.environment
            }
        }

        Rectangle {
            objectName: "footerTopDivider"
            Layout.fillWidth: true
            implicitHeight: 1
            color: view.separatorColor
        }

        TabrelSearchFooter {
            objectName: "footer"
            Layout.fillWidth: true
            adapter: view.adapter
            environment: view.environment
        }
    }

    // The rows' context menu and the deletion's alerts are made the first
    // time they are wanted: most showings of the panel need neither. The
    // loaders stay unsized, since one laid over the list takes its clicks;
    // the alerts centre in the window's overlay and the menu opens at the
    // pointer all the same.
    Loader {
        id: entryMenu

        function openFor(entry) {
            if (!item)
                setSource("TabrelEntryMenu.qml", { adapter: view.adapter })
            item.openFor(entry)
        }
    }

    Loader {
        id: alerts

        function sync() {
            if (!item && !view.adapter.hasDeletionConfirmation && !view.adapter.hasDeletionError)
                return
            if (!item)
                setSource("TabrelDeletionAlerts.qml", { adapter: view.adapter })
            item.sync()
        }
    }
}
