import QtQuick
import Pellary.Foundation

// One entry of the panel's list. A click selects it, a double-click restores
// it; revealing and deleting go through the row's accessibility actions and
// its context menu.
TabrelEntryRowItem {
    id: row

    required property int index
    required property string uuid
    required property int position
    required property string commandKeycap
    required property bool isSelected
    required property bool isPinned
    required property bool isMasked
    required property bool canReveal
    required property bool canDelete
    required property string title
    required property string sourceName
    required property string ageText
    required property string expiryText
    required property string kindSymbol
    required property bool monospaced
    required property string accessibilityLabel
    required property string accessibilityValue
    required property string accessibilityHint
    required property string accessibilityIdentifier

    property TabrelSearchViewAdapter adapter
    property AppearanceEnvironment environment: Appearance

    signal contextMenuRequested()

    // The room the title has when the row shows no keycap: the row less the
    // gutter, the margins and the badges.
    readonly property real titleRoomWithoutKeycap: width - texts.x - texts.anchors.rightMargin
        - trailing.anchors.rightMargin - (badges.width > 0 ? badges.width + trailing.spacing : 0)
    // The keycap is only a hint: it gives way to a title that fits the row
    // without it, so a title shown whole in one row is whole in every row,
    // the highlighted one too. A title too long for any row keeps the hint.
    readonly property bool showsKeycap: {
        if (commandKeycap === "")
            return false
        const needed = titleText.implicitWidth
        const keycapWidth = keycapSlot.implicitWidth + (badges.width > 0 ? trailing.spacing : 0)
        return needed <= titleRoomWithoutKeycap - keycapWidth || needed > titleRoomWithoutKeycap
    }

    readonly property color foreground: isSelected ? TabrelPalette.surfaceInset : TabrelPalette.text
    readonly property color secondary: isSelected
        ? Qt.rgba(TabrelPalette.surfaceInset.r, TabrelPalette.surfaceInset.g, TabrelPalette.surfaceInset.b,
                  environment.increasedContrast ? 0.9 : 0.7)
        : TabrelPalette.mutedText

    objectName: accessibilityIdentifier
    implicitHeight: adapter ? adapter.rowPoints : 46
    accessibleLabel: accessibilityLabel
    accessibleValue: accessibilityValue
    accessibleHint: accessibilityHint
    selected: isSelected
    offersReveal: canReveal
    offersDelete: canDelete
    Accessible.role: Accessible.ListItem
    Accessible.name: accessibilityLabel
    Accessible.description: accessibilityValue
    Accessible.selected: isSelected
    Accessible.selectable: true

    onAccessibilityActionTriggered: (action) => {
        switch (action) {
        case "restore": adapter.restore(uuid, false); break
        case "restorePlainText": adapter.restore(uuid, true); break
        case "reveal": adapter.revealEntry(uuid); break
        case "delete": adapter.deleteEntry(uuid); break
        }
    }

    Rectangle {
        objectName: "rowBackground"
        anchors.fill: parent
        color: row.isSelected ? TabrelPalette.accent : "transparent"
    }

    Item {
        id: gutter
        width: row.adapter ? row.adapter.gutterPoints : 62
        height: parent.height

        TabrelSymbol {
            objectName: "kindSymbol"
            anchors.centerIn: parent
            width: 14
            height: 14
            name: row.kindSymbol
            color: row.isSelected ? TabrelPalette.surfaceInset : TabrelPalette.mutedText
            Accessible.ignored: true
        }
    }

    Column {
        id: texts
        anchors.left: gutter.right
        anchors.leftMargin: 12
        anchors.right: trailing.left
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        spacing: 1

        Text {
            id: titleText
            objectName: "rowTitle"
            width: parent.width
            text: row.title
            textFormat: Text.PlainText
            // A title already cut at its end keeps its start: eliding its
            // middle would show a second "…" and an end that is not the text's.
            elide: row.title.endsWith("\u2026") ? Text.ElideRight : Text.ElideMiddle
            maximumLineCount: 1
            font.pointSize: 12.5 * 72 / (Screen.logicalPixelDensity > 0 ? Screen.logicalPixelDensity * 25.4 : 96)
            font.weight: Font.Medium
            font.family: row.monospaced ? TabrelTypography.mono.family : TabrelTypography.body.family
            color: row.foreground
            Accessible.ignored: true
        }

        Row {
            objectName: "rowMetadata"
            visible: row.adapter ? row.adapter.showsMetadataLine : true
            width: parent.width
            spacing: 5
            clip: true
            Accessible.ignored: true

            Text {
                text: row.sourceName
                textFormat: Text.PlainText
                font: TabrelTypography.label
                color: row.secondary
            }
            Text {
                text: "·"
                font: TabrelTypography.label
                color: row.secondary
                opacity: 0.5
            }
            Text {
                objectName: "rowAge"
                text: row.ageText
                font: TabrelTypography.label
                color: row.secondary
            }
            Text {
                visible: row.expiryText !== ""
                text: "·"
                font: TabrelTypography.label
                color: row.secondary
                opacity: 0.5
            }
            TabrelSymbol {
                objectName: "rowExpirySymbol"
                visible: row.expiryText !== ""
                anchors.verticalCenter: parent.verticalCenter
                width: 9
                height: 9
                name: "hourglass"
                color: row.secondary
            }
            Text {
                objectName: "rowExpiry"
                visible: row.expiryText !== ""
                text: row.expiryText
                font: TabrelTypography.label
                color: row.secondary
            }
        }
    }

    Row {
        id: trailing
        anchors.right: parent.right
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 4

        Row {
            id: badges
            anchors.verticalCenter: parent.verticalCenter
            spacing: 4

            TabrelSymbol {
                objectName: "pinBadge"
                visible: row.isPinned
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                name: "pin.fill"
                color: row.isSelected ? Qt.rgba(TabrelPalette.surfaceInset.r, TabrelPalette.surfaceInset.g,
                                                TabrelPalette.surfaceInset.b, 0.75) : TabrelPalette.mutedText
                Accessible.name: qsTr("Pinned")
            }
            TabrelSymbol {
                objectName: "maskBadge"
                visible: row.isMasked
                anchors.verticalCenter: parent.verticalCenter
                width: 10
                height: 10
                name: "lock.fill"
                color: row.isSelected ? Qt.rgba(TabrelPalette.surfaceInset.r, TabrelPalette.surfaceInset.g,
                                                TabrelPalette.surfaceInset.b, 0.75) : TabrelPalette.mutedText
                Accessible.name: qsTr("Masked")
            }
        }
        Item {
            id: keycapSlot
            visible: row.showsKeycap
            implicitWidth: keycap.implicitWidth + 4
            width: implicitWidth
            height: keycap.implicitHeight
            anchors.verticalCenter: parent.verticalCenter

            TabrelKeycap {
                id: keycap
                objectName: "commandKeycap"
                x: 4
                text: row.commandKeycap
                size: "small"
                isOnAccent: row.isSelected
                environment: row.environment
            }
        }
    }

    Rectangle {
        objectName: "rowSeparator"
        x: gutter.width
        width: parent.width - x
        anchors.bottom: parent.bottom
        height: 0.5
        color: TabrelPalette.line
        opacity: row.isSelected ? 0 : 0.7
    }

    // A click selects; a double-click restores, as Return does.
    TapHandler {
        objectName: "rowTapHandler"
        acceptedButtons: Qt.LeftButton
        onTapped: row.adapter.select(row.uuid)
        onDoubleTapped: row.adapter.restore(row.uuid, false)
    }
    // The view holds the one context menu; a snippet has nothing to offer.
    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: row.canDelete
        onTapped: row.contextMenuRequested()
    }
}
