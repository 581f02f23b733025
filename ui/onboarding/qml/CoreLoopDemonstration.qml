import QtQuick
import Pellary.Foundation

// The core loop in five rows, keys beside what they do, with a highlight
// that walks down the rows and holds while the pointer rests on the card.
// Under reduced motion no row is highlighted.
TabrelCard {
    id: demonstration

    property bool reduceMotion: false
    // The keys that open the search panel; empty where only the command does.
    property string searchShortcut: "⇧⌥Space"
    // Milliseconds per row.
    property alias interval: clock.interval
    readonly property alias highlightedRow: clock.highlightedRow
    readonly property alias clock: clock

    // The keys are shown as keycaps with Linux key names; the shell's own
    // window shortcuts read ⌘ as Ctrl.
    readonly property var steps: [
        { keys: demonstration.searchShortcut !== "" ? demonstration.searchShortcut : "toggle-search",
          description: qsTr("The tabrel opens over your current app") },
        { keys: "type", description: qsTr("Typing filters entries immediately") },
        { keys: "↑↓", description: qsTr("Arrow keys move the selection") },
        { keys: "⏎", description: qsTr("Return restores the chosen clipboard value") },
        { keys: "⌘V", description: qsTr("Ctrl+V pastes where your cursor already is") }
    ]

    fill: TabrelPalette.surfaceRaised
    stroke: TabrelPalette.line
    radius: 14
    isEmphasized: false
    implicitWidth: 560
    implicitHeight: rows.implicitHeight
    Accessible.role: Accessible.List
    Accessible.name: qsTr("The Pellary loop, five steps")

    CoreLoopDemonstrationClock {
        id: clock
        rowCount: demonstration.steps.length
        reduceMotion: demonstration.reduceMotion
        paused: hover.hovered
        active: demonstration.visible
    }

    HoverHandler {
        id: hover
    }

    Column {
        id: rows
        width: demonstration.width

        Repeater {
            model: demonstration.steps.length

            Column {
                id: entry

                required property int index
                readonly property var step: demonstration.steps[index]
                readonly property bool isCurrent: clock.highlightedRow === index

                width: rows.width

                Item {
                    id: row
                    objectName: "loopRow"
                    readonly property bool isFirst: entry.index === 0
                    readonly property bool isLast: entry.index === demonstration.steps.length - 1
                    readonly property bool isEdge: isFirst || isLast
                    // The card's corner radius, less its outline.
                    readonly property real cornerRadius: demonstration.radius - 1
                    property color color: entry.isCurrent ? TabrelPalette.accentTint : "transparent"

                    width: parent.width
                    height: Math.max(40, line.implicitHeight + 16)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: keycaps.joinedKeyNames + ", " + entry.step.description

                    Behavior on color {
                        enabled: !demonstration.reduceMotion
                        ColorAnimation { duration: 180; easing.type: Easing.OutCubic }
                    }

                    // The first and last rows' highlight follows the card's
                    // rounded corners instead of crossing them: a rounded
                    // shape, squared off on the side away from the corner.
                    Rectangle {
                        anchors.fill: parent
                        anchors.leftMargin: 1
                        anchors.rightMargin: 1
                        anchors.topMargin: row.isFirst ? 1 : 0
                        anchors.bottomMargin: row.isLast ? 1 : 0
                        radius: row.isEdge ? row.cornerRadius : 0
                        color: row.color
                    }
                    Rectangle {
                        visible: row.isEdge
                        x: 1
                        y: row.isFirst ? parent.height / 2 : 0
                        width: parent.width - 2
                        height: parent.height / 2
                        color: row.color
                    }

                    Rectangle {
                        objectName: "loopHighlightBar"
                        x: 1
                        y: row.isFirst ? row.cornerRadius : 0
                        width: 3
                        height: parent.height - (row.isFirst ? row.cornerRadius : 0) - (row.isLast ? row.cornerRadius : 0)
                        color: entry.isCurrent ? TabrelPalette.accent : "transparent"
                    }

                    Row {
                        id: line
                        x: 12
                        width: parent.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        spacing: 12

                        Item {
                            width: 112
                            height: keycaps.implicitHeight
                            anchors.verticalCenter: parent.verticalCenter

                            TabrelKeycapRow {
                                id: keycaps
                                objectName: "loopKeys"
                                shortcut: entry.step.keys
                                size: "small"
                                // The first row's keys are the global shortcut's.
                                keyContext: entry.index === 0 ? "globalHotkey" : "window"
                                Accessible.ignored: true
                            }
                        }

                        Text {
                            objectName: "loopDescription"
                            anchors.verticalCenter: parent.verticalCenter
                            width: line.width - 112 - line.spacing
                            text: entry.step.description
                            font.pixelSize: 12
                            font.weight: entry.isCurrent ? Font.DemiBold : Font.Normal
                            color: entry.isCurrent ? TabrelPalette.text : TabrelPalette.mutedText
                            wrapMode: Text.Wrap
                            Accessible.ignored: true
                        }
                    }
                }

                Rectangle {
                    objectName: "loopDivider"
                    visible: entry.index < demonstration.steps.length - 1
                    x: 136
                    width: parent.width - 136
                    height: 1
                    color: TabrelPalette.line
                }
            }
        }
    }
}
