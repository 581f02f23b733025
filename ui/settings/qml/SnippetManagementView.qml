import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Pellary.Foundation

// The snippet page: a header with the folder filter and a create button, the
// list with move and delete on the left, the editor on the right. All work
// goes through the page's own model, made afresh with each page.
Rectangle {
    id: view

    property SnippetLibraryHandle library

    readonly property SnippetManagementViewModel pageModel: page

    objectName: "snippetManagementView"
    implicitWidth: 640
    implicitHeight: 430
    color: TabrelPalette.surfacePrimary

    SnippetManagementViewModel {
        id: page
        library: view.library
    }

    Component.onCompleted: page.load()

    // A new snippet is named next: its name field takes the focus with the
    // proposed name selected, so typing replaces it.
    function startNewSnippet() {
        page.createSnippet()
        Qt.callLater(() => {
            if (!titleField.visible)
                return
            titleField.forceActiveFocus(Qt.TabFocusReason)
            titleField.selectAll()
        })
    }

    // The accent-filled button of the page's main actions.
    component ProminentButton: Button {
        id: prominent
        property string symbol
        font: TabrelTypography.bodyEmphasis
        padding: 6
        leftPadding: 12
        rightPadding: 12
        opacity: enabled ? 1 : 0.45
        Accessible.name: text
        contentItem: Row {
            spacing: 6
            TabrelSymbol {
                visible: prominent.symbol !== ""
                width: 12
                height: 12
                anchors.verticalCenter: parent.verticalCenter
                name: prominent.symbol
                color: TabrelPalette.surfaceRaised
            }
            Text {
                objectName: "buttonLabel"
                text: prominent.text
                font: prominent.font
                color: TabrelPalette.surfaceRaised
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        background: Rectangle {
            implicitHeight: 26
            radius: 6
            color: prominent.down ? Qt.darker(TabrelPalette.accentForeground, 1.15) : TabrelPalette.accentForeground
        }
    }

    // A symbol-only button; its title is its accessible name.
    component SymbolButton: Button {
        id: symbolButton
        property string symbol
        implicitWidth: 26
        implicitHeight: 24
        padding: 0
        flat: true
        opacity: enabled ? 1 : 0.35
        Accessible.name: text
        ToolTip.visible: hovered
        ToolTip.text: text
        ToolTip.delay: 600
        contentItem: Item {
            TabrelSymbol {
                anchors.centerIn: parent
                width: 14
                height: 14
                name: symbolButton.symbol
                color: TabrelPalette.text
            }
        }
        background: Rectangle {
            radius: 5
            color: symbolButton.down ? TabrelPalette.accentTint : "transparent"
        }
    }

    // Too narrow for the list beside the editor: the editor goes under the list.
    readonly property bool isStacked: width < 220 + 1 + 360

    // A window too short for the header and the panes scrolls.
    Flickable {
        id: scroller
        objectName: "snippetScroller"
        anchors.fill: parent
        clip: true
        contentWidth: width
        contentHeight: Math.max(height, header.implicitHeight + header.Layout.topMargin + header.Layout.bottomMargin + 1
                                        + (view.isStacked ? 200 + 1 + 320 : 300))
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
            id: scrollBar
            objectName: "snippetScrollBar"
            Accessible.ignored: !visible
            policy: scroller.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        }

        TabrelFocusScroller {
            parent: scroller
            flickable: scroller
        }

        // Clear of the scroll bar when it shows.
        ColumnLayout {
            width: scroller.width - (scroller.interactive ? scrollBar.width : 0)
            height: scroller.contentHeight
            spacing: 0

            // ---- header
            ColumnLayout {
                id: header
                objectName: "snippetHeader"
                Layout.fillWidth: true
                Layout.leftMargin: 32
                Layout.rightMargin: 32
                Layout.topMargin: 24
                Layout.bottomMargin: 24
                spacing: 12

                // The picker and the button go under the title when the three do not fit in a line.
                GridLayout {
                    id: headerGrid
                    objectName: "snippetHeaderGrid"
                    readonly property bool isInLine: width - folderPicker.Layout.preferredWidth
                                                     - headerNewButton.implicitWidth - 2 * columnSpacing >= 240
                    Layout.fillWidth: true
                    columns: 3
                    columnSpacing: 12
                    rowSpacing: 12

                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.alignment: Qt.AlignTop
                        Layout.columnSpan: headerGrid.isInLine ? 1 : 3
                        spacing: 3

                        Text {
                            objectName: "snippetPageTitle"
                            text: qsTr("Snippets")
                            font: TabrelTypography.title
                            color: TabrelPalette.text
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            objectName: "snippetPageIntroduction"
                            Layout.fillWidth: true
                            text: qsTr("Save text you use often. Find it with %1, press Return, then paste it anywhere.")
                                  .arg(page.searchShortcutName)
                            font: TabrelTypography.body
                            color: TabrelPalette.mutedText
                            wrapMode: Text.Wrap
                        }
                    }
                    SettingsPicker {
                        id: folderPicker
                        objectName: "folderPicker"
                        Layout.preferredWidth: 160
                        Layout.alignment: Qt.AlignTop
                        label: qsTr("Folder")
                        options: [{ value: "", title: qsTr("All folders") }].concat(
                                     page.folders.map(name => ({ value: name, title: name })))
                        value: page.selectedFolder
                        onChosen: value => page.selectedFolder = value
                    }
                    ProminentButton {
                        id: headerNewButton
                        objectName: "headerNewSnippetButton"
                        Layout.alignment: Qt.AlignTop
                        symbol: "plus"
                        text: qsTr("New snippet")
                        onClicked: view.startNewSnippet()
                    }
                    // Under the title, the picker and the button keep their widths.
                    Item {
                        visible: !headerGrid.isInLine
                        Layout.fillWidth: true
                    }
                }

                Flow {
                    id: steps
                    objectName: "snippetSteps"
                    // Three chips share the width; a chevron with its gaps sits between each two.
                    // When a chip would be too narrow for the longest word of its title, they go one under another.
                    readonly property real inLineChipWidth: (width - 2 * (8 + 8 + 8)) / 3
                    readonly property real widestWord: {
                        let widest = 0
                        for (let i = 0; i < stepModel.length; ++i) {
                            const words = stepModel[i].title.split(" ")
                            for (let j = 0; j < words.length; ++j)
                                widest = Math.max(widest, stepMetrics.advanceWidth(words[j]))
                        }
                        return Math.ceil(widest)
                    }
                    readonly property bool isInLine: inLineChipWidth - 16 - 18 - 13 - 8 >= widestWord
                    readonly property real chipWidth: isInLine ? inLineChipWidth : width
                    readonly property var stepModel: [
                            { number: 1, symbol: "square.and.pencil", title: qsTr("Write reusable text") },
                            { number: 2, symbol: "magnifyingglass",
                              title: qsTr("Find it with %1").arg(page.searchShortcutName) },
                            { number: 3, symbol: "return", title: qsTr("Press Return, then paste") }
                        ]
                    Layout.fillWidth: true
                    spacing: 8

                    FontMetrics {
                        id: stepMetrics
                        font.pixelSize: 10
                        font.weight: Font.Medium
                    }

                    Repeater {
                        model: steps.stepModel

                        Row {
                            required property var modelData
                            required property int index
                            spacing: 8

                            TabrelSymbol {
                                visible: index > 0 && steps.isInLine
                                anchors.verticalCenter: parent.verticalCenter
                                width: 8
                                height: 10
                                name: "chevron.right"
                                color: TabrelPalette.mutedText
                                Accessible.ignored: true
                            }
                            Rectangle {
                                objectName: "snippetStep"
                                width: steps.chipWidth
                                height: chip.implicitHeight + 8
                                radius: 8
                                color: TabrelPalette.surfaceRaised

                                Row {
                                    id: chip
                                    x: 8
                                    y: 4
                                    width: parent.width - 16
                                    spacing: 4

                                    Rectangle {
                                        width: 18
                                        height: 18
                                        radius: 9
                                        color: TabrelPalette.accent
                                        Text {
                                            anchors.centerIn: parent
                                            text: modelData.number
                                            font.pixelSize: 9
                                            font.bold: true
                                            color: TabrelPalette.surfaceInset
                                        }
                                    }
                                    TabrelSymbol {
                                        width: 13
                                        height: 13
                                        anchors.verticalCenter: parent.verticalCenter
                                        name: modelData.symbol
                                        color: TabrelPalette.accentForeground
                                        Accessible.ignored: true
                                    }
                                    Text {
                                        objectName: "snippetStepTitle"
                                        width: chip.width - 18 - 13 - 8
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: modelData.title
                                        font.pixelSize: 10
                                        font.weight: Font.Medium
                                        color: TabrelPalette.text
                                        // A long shortcut name wraps rather than being cut off.
                                        wrapMode: Text.Wrap
                                        maximumLineCount: 2
                                        elide: Text.ElideRight
                                    }
                                }
                            }
                        }
                    }
                }
            }

            Rectangle {
                Layout.fillWidth: true
                implicitHeight: 1
                color: TabrelPalette.line
            }

            // ---- the two panes
            SplitView {
                objectName: "snippetSplitView"
                Layout.fillWidth: true
                Layout.fillHeight: true
                orientation: view.isStacked ? Qt.Vertical : Qt.Horizontal

                handle: Rectangle {
                    implicitWidth: 1
                    implicitHeight: 1
                    color: TabrelPalette.line
                }

                ColumnLayout {
                    objectName: "snippetListPane"
                    SplitView.minimumWidth: 220
                    SplitView.preferredWidth: 260
                    SplitView.maximumWidth: 320
                    SplitView.minimumHeight: 160
                    SplitView.preferredHeight: 200
                    spacing: 0

                    ListView {
                        id: list
                        objectName: "snippetList"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        visible: page.visibleSnippets.length > 0
                        clip: true
                        model: page.visibleSnippets
                        topMargin: 6
                        bottomMargin: 6
                        boundsBehavior: Flickable.StopAtBounds
                        keyNavigationEnabled: false
                        Accessible.role: Accessible.List

                        delegate: Rectangle {
                            id: row
                            required property var modelData
                            readonly property bool selected: modelData.id === page.selectedID

                            objectName: "snippetRow"
                            x: 8
                            width: list.width - 16
                            height: lines.implicitHeight + 6 + 8
                            radius: 6
                            color: selected ? TabrelPalette.accentTint : "transparent"
                            Accessible.role: Accessible.ListItem
                            Accessible.name: modelData.accessibilityLabel
                            Accessible.selected: selected

                            Column {
                                id: lines
                                x: 8
                                y: 3 + 4
                                width: parent.width - 16
                                spacing: 3

                                Text {
                                    objectName: "snippetRowTitle"
                                    width: parent.width
                                    text: row.modelData.title
                                    font.pixelSize: 13
                                    font.weight: Font.Medium
                                    color: TabrelPalette.text
                                    elide: Text.ElideRight
                                    Accessible.ignored: true
                                }
                                Row {
                                    width: parent.width
                                    spacing: 5
                                    Text {
                                        id: folderText
                                        objectName: "snippetRowFolder"
                                        visible: row.modelData.folder !== ""
                                        text: row.modelData.folder
                                        font.pixelSize: 10
                                        color: TabrelPalette.mutedText
                                        Accessible.ignored: true
                                    }
                                    Text {
                                        objectName: "snippetRowBody"
                                        width: parent.width - (folderText.visible ? folderText.width + 5 : 0)
                                        text: row.modelData.bodyLine
                                        font.pixelSize: 10
                                        color: TabrelPalette.mutedText
                                        elide: Text.ElideRight
                                        maximumLineCount: 1
                                        Accessible.ignored: true
                                    }
                                }
                            }
                            TapHandler {
                                onTapped: page.select(row.modelData.id)
                            }
                        }
                    }

                    Item {
                        objectName: "snippetListEmptyState"
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        visible: page.visibleSnippets.length === 0

                        Column {
                            anchors.centerIn: parent
                            width: parent.width - 32
                            spacing: 12

                            TabrelSymbol {
                                anchors.horizontalCenter: parent.horizontalCenter
                                width: 28
                                height: 28
                                name: "text.badge.plus"
                                color: TabrelPalette.mutedText
                            }
                            Column {
                                width: parent.width
                                spacing: 4
                                Text {
                                    objectName: "snippetListEmptyTitle"
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: qsTr("No snippets yet")
                                    font.pixelSize: 15
                                    font.weight: Font.DemiBold
                                    color: TabrelPalette.text
                                }
                                Text {
                                    width: parent.width
                                    horizontalAlignment: Text.AlignHCenter
                                    text: qsTr("Create reusable text that appears alongside your clipboard history.")
                                    font.pixelSize: 11
                                    color: TabrelPalette.mutedText
                                    wrapMode: Text.Wrap
                                }
                            }
                            TabrelButton {
                                objectName: "createFirstSnippetButton"
                                anchors.horizontalCenter: parent.horizontalCenter
                                text: qsTr("Create your first snippet")
                                onClicked: view.startNewSnippet()
                            }
                        }
                    }

                    Rectangle {
                        Layout.fillWidth: true
                        implicitHeight: 1
                        color: TabrelPalette.line
                    }

                    RowLayout {
                        objectName: "snippetListButtons"
                        Layout.fillWidth: true
                        Layout.margins: 8
                        spacing: 8

                        // Only what can move or go takes the focus; a greyed
                        // button says why.
                        SymbolButton {
                            objectName: "moveUpButton"
                            text: qsTr("Move up")
                            symbol: "arrow.up"
                            enabled: page.canMoveUp
                            Accessible.description: enabled ? "" : page.canDelete
                                                                   ? qsTr("The snippet is the first of its folder")
                                                                   : qsTr("Select a snippet to move it")
                            onClicked: page.moveSelection(-1)
                        }
                        SymbolButton {
                            objectName: "moveDownButton"
                            text: qsTr("Move down")
                            symbol: "arrow.down"
                            enabled: page.canMoveDown
                            Accessible.description: enabled ? "" : page.canDelete
                                                                   ? qsTr("The snippet is the last of its folder")
                                                                   : qsTr("Select a snippet to move it")
                            onClicked: page.moveSelection(1)
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        SymbolButton {
                            objectName: "deleteButton"
                            text: qsTr("Delete")
                            symbol: "trash"
                            enabled: page.canDelete
                            Accessible.description: enabled ? "" : qsTr("Select a snippet to delete it")
                            onClicked: page.deleteSelection()
                        }
                    }
                }

                Item {
                    objectName: "snippetEditorPane"
                    SplitView.minimumWidth: 360
                    SplitView.minimumHeight: 320
                    SplitView.fillWidth: true
                    SplitView.fillHeight: true

                    Column {
                        objectName: "snippetEditorEmptyState"
                        visible: !page.hasEditableDraft
                        anchors.centerIn: parent
                        width: parent.width - 32
                        spacing: 12

                        TabrelSymbol {
                            anchors.horizontalCenter: parent.horizontalCenter
                            width: 30
                            height: 30
                            name: "rectangle.and.pencil.and.ellipsis"
                            color: TabrelPalette.mutedText
                        }
                        Column {
                            width: parent.width
                            spacing: 4
                            Text {
                                objectName: "snippetEditorEmptyTitle"
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: qsTr("Choose or create a snippet")
                                font.pixelSize: 16
                                font.weight: Font.DemiBold
                                color: TabrelPalette.text
                            }
                            Text {
                                width: parent.width
                                horizontalAlignment: Text.AlignHCenter
                                text: qsTr("Select an existing snippet on the left, or create a new one.")
                                font.pixelSize: 11
                                color: TabrelPalette.mutedText
                                wrapMode: Text.Wrap
                            }
                        }
                        ProminentButton {
                            objectName: "editorNewSnippetButton"
                            Accessible.ignored: !visible
                            anchors.horizontalCenter: parent.horizontalCenter
                            symbol: "plus"
                            text: qsTr("New snippet")
                            onClicked: view.startNewSnippet()
                        }
                    }

                    ColumnLayout {
                        objectName: "snippetEditor"
                        visible: page.hasEditableDraft
                        anchors.fill: parent
                        anchors.margins: 16
                        spacing: 12

                        // The folder goes under the name when the two do not fit side by side.
                        GridLayout {
                            Layout.fillWidth: true
                            columns: width >= 160 + 12 + 160 ? 2 : 1
                            columnSpacing: 12
                            rowSpacing: 12

                            ColumnLayout {
                                Layout.fillWidth: true
                                spacing: 4
                                Text {
                                    text: qsTr("Name")
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: TabrelPalette.mutedText
                                }
                                SettingsTextField {
                                    id: titleField
                                    objectName: "snippetTitleField"
                                    Layout.fillWidth: true
                                    label: qsTr("Snippet title")
                                    placeholderText: qsTr("Invoice greeting")
                                    text: page.draftTitle
                                    onTextEdited: page.draftTitle = text
                                }
                            }
                            ColumnLayout {
                                Layout.preferredWidth: 160
                                Layout.fillWidth: parent.columns === 1
                                spacing: 4
                                Text {
                                    text: qsTr("Folder (optional)")
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: TabrelPalette.mutedText
                                }
                                SettingsTextField {
                                    objectName: "snippetFolderField"
                                    Layout.fillWidth: true
                                    label: qsTr("Snippet folder")
                                    placeholderText: qsTr("Work")
                                    text: page.draftFolder
                                    onTextEdited: page.draftFolder = text
                                }
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 5
                            Text {
                                text: qsTr("Insert a placeholder")
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: TabrelPalette.mutedText
                            }
                            Flow {
                                Layout.fillWidth: true
                                spacing: 4
                                Repeater {
                                    model: page.placeholders

                                    Button {
                                        id: placeholderButton
                                        required property var modelData
                                        objectName: "placeholderButton"
                                        text: modelData.token
                                        font: TabrelTypography.monoCaption
                                        padding: 3
                                        leftPadding: 7
                                        rightPadding: 7
                                        Accessible.name: modelData.accessibilityLabel
                                        ToolTip.visible: hovered
                                        ToolTip.text: modelData.help
                                        ToolTip.delay: 600
                                        onClicked: page.append(modelData.rawValue)
                                        contentItem: Text {
                                            text: placeholderButton.text
                                            font.family: TabrelTypography.mono.family
                                            font.pixelSize: 10
                                            color: TabrelPalette.text
                                        }
                                        background: Rectangle {
                                            radius: 5
                                            color: placeholderButton.down ? TabrelPalette.accentTint : TabrelPalette.surfaceRaised
                                            border.color: TabrelPalette.line
                                        }
                                    }
                                }
                            }
                        }

                        ColumnLayout {
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            spacing: 4
                            Text {
                                text: qsTr("Text to paste")
                                font.pixelSize: 11
                                font.weight: Font.Medium
                                color: TabrelPalette.mutedText
                            }
                            Rectangle {
                                Layout.fillWidth: true
                                Layout.fillHeight: true
                                Layout.minimumHeight: 80
                                radius: 8
                                color: TabrelPalette.surfaceRaised
                                border.color: TabrelPalette.line
                                border.width: 1
                                clip: true

                                ScrollView {
                                    anchors.fill: parent
                                    anchors.margins: 1

                                    TextArea {
                                        id: bodyEditor
                                        objectName: "snippetBodyEditor"
                                        // Tab leaves the editor, as in every other field:
                                        // a keyboard user is never held in it.
                                        Keys.onTabPressed: nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason)
                                        Keys.onBacktabPressed: nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason)
                                        padding: 8
                                        text: page.draftBody
                                        font.family: TabrelTypography.mono.family
                                        font.pixelSize: 12
                                        color: TabrelPalette.text
                                        wrapMode: TextEdit.Wrap
                                        selectByMouse: true
                                        background: null
                                        Accessible.name: qsTr("Snippet body")
                                        onTextChanged: if (text !== page.draftBody) page.draftBody = text
                                    }
                                }
                            }
                        }

                        RowLayout {
                            objectName: "snippetMessageLine"
                            Layout.fillWidth: true
                            spacing: 5

                            TabrelSymbol {
                                visible: page.message !== ""
                                width: 12
                                height: 12
                                name: "exclamationmark.triangle.fill"
                                color: TabrelPalette.warningForeground
                            }
                            Text {
                                objectName: "snippetMessage"
                                Layout.fillWidth: true
                                text: page.message !== ""
                                      ? page.message
                                      : qsTr("Placeholders resolve when the snippet is chosen. Typed keywords never trigger expansion.")
                                font.pixelSize: 11
                                color: page.message !== "" ? TabrelPalette.warningForeground : TabrelPalette.mutedText
                                wrapMode: Text.Wrap
                            }
                        }

                        RowLayout {
                            Layout.fillWidth: true
                            Item {
                                Layout.fillWidth: true
                            }
                            ProminentButton {
                                objectName: "saveSnippetButton"
                                text: page.saveButtonTitle
                                enabled: page.canSave
                                onClicked: page.save()
                            }
                        }
                    }
                }
            }
        }
    }
}
