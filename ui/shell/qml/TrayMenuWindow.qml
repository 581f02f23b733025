import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Pellary.Foundation

// The tray window: a failed start when there is one, the search button, the
// newest entries (a click puts one back on the clipboard, resting on one
// opens its preview beside the window) and the application's actions. It
// only binds to its model (TrayMenuViewModel).
Window {
    id: window

    required property TrayMenuViewModel menuModel
    // The row whose preview is open, and where it stands in the window.
    property var previewEntry: null
    property real previewAnchorY: 0

    // The height the screen it opens on holds: on a small screen, or at a
    // large scale, the list of entries gets shorter and scrolls.
    property int screenRoom: Screen.desktopAvailableHeight

    title: qsTr("Pellary")
    width: 360
    height: Math.min(content.implicitHeight, screenRoom)
    minimumWidth: 360
    maximumWidth: 360
    color: Appearance.windowBackgroundColor

    Shortcut {
        sequence: "Escape"
        onActivated: window.hide()
    }

    // The keyboard starts on the search button; the arrows walk the window
    // as Tab does.
    function moveFocus(forward) {
        const from = window.activeFocusItem
        const next = from ? from.nextItemInFocusChain(forward) : searchButton
        if (next)
            next.forceActiveFocus(forward ? Qt.TabFocusReason : Qt.BacktabFocusReason)
    }
    onVisibleChanged: if (visible) searchButton.forceActiveFocus(Qt.ActiveWindowFocusReason)
    Shortcut {
        sequence: "Ctrl+Q"
        onActivated: window.menuModel.requestQuit()
    }

    ColumnLayout {
        id: content
        width: 360
        height: window.height
        spacing: 0
        Keys.onUpPressed: window.moveFocus(false)
        Keys.onDownPressed: window.moveFocus(true)

        // A failed start heads the window with what to do.
        ColumnLayout {
            objectName: "menuProblem"
            visible: window.menuModel.runtimeFailed
            Layout.fillWidth: true
            Layout.margins: 14
            spacing: 6

            RowLayout {
                spacing: 8
                TabrelSymbol {
                    Layout.preferredWidth: 16
                    Layout.preferredHeight: 16
                    name: "exclamationmark.triangle.fill"
                    color: TabrelPalette.warning
                    Accessible.ignored: true
                }
                Text {
                    objectName: "menuProblemTitle"
                    Layout.fillWidth: true
                    text: qsTr("Pellary is not recording")
                    font.pixelSize: 13
                    font.weight: Font.DemiBold
                    color: Appearance.labelColor
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                    Accessible.ignored: !visible
                }
            }
            Text {
                objectName: "menuProblemMessage"
                Layout.fillWidth: true
                text: window.menuModel.runtimeFailureMessage
                textFormat: Text.PlainText
                wrapMode: Text.WordWrap
                font.pixelSize: 11
                color: Appearance.secondaryLabelColor
                Accessible.role: Accessible.StaticText
                Accessible.name: text
                Accessible.ignored: !visible
            }
            Button {
                objectName: "menuTryAgainButton"
                Accessible.ignored: !visible
                text: qsTr("Try again")
                onClicked: window.menuModel.requestTryAgain()
            }
        }

        Rectangle {
            visible: window.menuModel.runtimeFailed
            Layout.fillWidth: true
            implicitHeight: 1
            color: Appearance.secondaryLabelColor
            opacity: 0.3
        }

        MenuActionButton {
            id: searchButton
            objectName: "menuSearchButton"
            Layout.fillWidth: true
            implicitHeight: 48
            title: qsTr("Search All Entries")
            symbol: "magnifyingglass"
            fontSize: 14
            bold: true
            Accessible.description: qsTr("Opens the complete searchable clipboard history")
            onActivated: window.menuModel.requestSearch()

            MenuShortcutHint {
                objectName: "menuShortcutHint"
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Appearance.secondaryLabelColor
            opacity: 0.3
        }

        Item {
            visible: window.menuModel.entryCount === 0
            Layout.fillWidth: true
            implicitHeight: 72

            Text {
                objectName: "menuEmptyText"
                anchors.centerIn: parent
                text: qsTr("No clipboard entries yet")
                font.pixelSize: 12
                color: Appearance.secondaryLabelColor
            }
        }

        Text {
            objectName: "menuRecentHeader"
            visible: window.menuModel.entryCount > 0
            Layout.fillWidth: true
            leftPadding: 14
            rightPadding: 14
            topPadding: 10
            bottomPadding: 5
            text: qsTr("Recent entries")
            font.pixelSize: 11
            font.weight: Font.DemiBold
            color: Appearance.secondaryLabelColor
        }

        ListView {
            id: list
            objectName: "menuList"
            visible: window.menuModel.entryCount > 0
            Layout.fillWidth: true
            Layout.preferredHeight: window.menuModel.listHeight
            // What is left shows at least one row; the rest scrolls.
            Layout.minimumHeight: Math.min(window.menuModel.listHeight, 51)
            Layout.fillHeight: true
            leftMargin: 6
            rightMargin: 6
            bottomMargin: 6
            spacing: 2
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            // The window's arrows move the focus, row by row.
            keyNavigationEnabled: false
            model: window.menuModel.entries
            ScrollBar.vertical: ScrollBar { policy: ScrollBar.AsNeeded }

            delegate: Item {
                id: row

                required property var modelData
                required property int index
                readonly property bool hovered: window.menuModel.hoveredClipId === modelData.id
                readonly property bool previewing: window.menuModel.previewClipId === modelData.id

                objectName: "menuRow"
                width: 348
                height: 43
                enabled: !modelData.isMasked
                opacity: enabled ? 1 : 0.55
                activeFocusOnTab: true
                Accessible.role: Accessible.Button
                Accessible.name: modelData.title
                Accessible.focusable: true
                Accessible.onPressAction: window.menuModel.choose(modelData.id)
                Keys.onReturnPressed: window.menuModel.choose(modelData.id)
                Keys.onEnterPressed: window.menuModel.choose(modelData.id)
                Keys.onSpacePressed: window.menuModel.choose(modelData.id)
                onActiveFocusChanged: if (activeFocus) ListView.view.positionViewAtIndex(index, ListView.Contain)

                onPreviewingChanged: {
                    if (previewing) {
                        window.previewEntry = modelData
                        window.previewAnchorY = row.mapToItem(null, 0, 0).y
                    }
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: TabrelPalette.accent
                    opacity: row.hovered || row.activeFocus ? 0.13 : 0
                }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 9
                    anchors.rightMargin: 9
                    spacing: 9

                    TabrelSymbol {
                        Layout.preferredWidth: 18
                        Layout.preferredHeight: 14
                        name: row.modelData.systemImage
                        color: row.modelData.isImage ? TabrelPalette.accent : Appearance.secondaryLabelColor
                        Accessible.ignored: true
                    }

                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2

                        Text {
                            objectName: "menuRowTitle"
                            Layout.fillWidth: true
                            text: row.modelData.title
                            textFormat: Text.PlainText
                            elide: Text.ElideMiddle
                            maximumLineCount: 1
                            font.pixelSize: 13
                            font.weight: Font.Medium
                            color: Appearance.labelColor
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 5

                            Text {
                                objectName: "menuRowSource"
                                Layout.fillWidth: true
                                text: row.modelData.sourceAppName
                                textFormat: Text.PlainText
                                elide: Text.ElideMiddle
                                font.pixelSize: 10
                                color: Appearance.secondaryLabelColor
                            }
                            Text {
                                objectName: "menuRowAge"
                                text: window.menuModel.ages[row.index] || ""
                                font.pixelSize: 10
                                color: Appearance.secondaryLabelColor
                            }
                        }
                    }

                    TabrelSymbol {
                        objectName: "menuRowEye"
                        Layout.preferredWidth: 12
                        Layout.preferredHeight: 10
                        name: "eye"
                        color: Appearance.secondaryLabelColor
                        opacity: row.modelData.isImage ? 1 : 0
                        Accessible.ignored: !row.modelData.isImage
                        Accessible.name: qsTr("Hover to preview image")
                    }
                }

                MouseArea {
                    objectName: "menuRowArea"
                    anchors.fill: parent
                    hoverEnabled: true
                    enabled: !row.modelData.isMasked
                    onContainsMouseChanged: window.menuModel.hoverChanged(row.modelData.id, containsMouse)
                    onClicked: window.menuModel.choose(row.modelData.id)
                }
            }
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 1
            color: Appearance.secondaryLabelColor
            opacity: 0.3
        }

        ColumnLayout {
            Layout.fillWidth: true
            Layout.margins: 6
            spacing: 2

            MenuActionButton {
                objectName: "menuCheckForUpdates"
                Layout.fillWidth: true
                title: qsTr("Check for Updates…")
                symbol: "arrow.triangle.2.circlepath"
                onActivated: window.menuModel.requestCheckForUpdates()
            }
            MenuActionButton {
                objectName: "menuSettings"
                Layout.fillWidth: true
                title: qsTr("Settings")
                symbol: "gearshape"
                onActivated: window.menuModel.requestSettings()
            }
            MenuActionButton {
                objectName: "menuShowWelcome"
                Layout.fillWidth: true
                title: qsTr("Show Welcome")
                symbol: "hand.wave"
                onActivated: window.menuModel.requestWelcome()
            }
            MenuActionButton {
                objectName: "menuQuit"
                Layout.fillWidth: true
                title: qsTr("Quit Pellary")
                symbol: "power"
                onActivated: window.menuModel.requestQuit()
            }
        }
    }

    TabrelFocusRing {
        parent: window.contentItem
    }

    // The preview beside the row: a window of its own, so it is not cut to
    // the tray window, that never takes the focus. It is no transient child
    // of the tray window: Qt 6.4 leaves such a child shown once its parent
    // has hidden, whatever its binding says.
    TrayPreviewWindow {
        id: previewWindow
        objectName: "menuPreviewWindow"
        menuModel: window.menuModel
        entry: window.previewEntry
        visible: window.visible && window.previewEntry !== null && window.menuModel.previewClipId !== ""
                 && window.previewEntry.id === window.menuModel.previewClipId
        // Set once made: Qt gives a window made inside another that one as
        // its transient parent while it is made.
        Component.onCompleted: transientParent = null
        x: {
            const right = window.x + window.width + 4
            return right + width <= Screen.virtualX + Screen.desktopAvailableWidth ? right : window.x - width - 4
        }
        y: Math.max(Screen.virtualY, Math.min(window.y + window.previewAnchorY,
                                              Screen.virtualY + Screen.desktopAvailableHeight - height))
    }
}
