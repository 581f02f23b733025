import QtQuick
import Pellary.Foundation

// The four steps in a row: done steps carry a check, the current one is
// filled, connectors turn accent behind each done step. One element for
// screen readers.
Row {
    id: rail

    // The current step's id (0 to 3).
    property int current: 0
    // On a narrow window only the current step keeps its title.
    property bool compact: false
    // The rail's width with every title shown, whatever `compact` says.
    readonly property real fullWidth: {
        let width = spacing * (titles.length - 1)
        for (let i = 0; i < steps.count; ++i) {
            const step = steps.itemAt(i)
            if (step) width += step.fullWidth
        }
        return width
    }

    readonly property var titles: [qsTr("Shortcut"), qsTr("Privacy"), qsTr("Sync"), qsTr("The loop")]

    function title(step) {
        return titles[step]
    }

    spacing: 4
    Accessible.role: Accessible.StaticText
    Accessible.name: qsTr("Setup progress")
    Accessible.description: qsTr("Step %1 of %2, %3").arg(current + 1).arg(titles.length).arg(title(current))

    Repeater {
        id: steps
        model: rail.titles.length

        Row {
            id: entry

            required property int index
            readonly property bool isDone: index < rail.current
            readonly property bool isCurrent: index === rail.current
            readonly property real fullWidth: 14 + 16 + 5 + titleText.implicitWidth
                                              + (connector.visible ? spacing + connector.width : 0)

            spacing: 4
            anchors.verticalCenter: parent.verticalCenter

            Rectangle {
                objectName: "railPill"
                width: pillRow.implicitWidth + 14
                height: 26
                radius: 13
                color: entry.isCurrent ? TabrelPalette.accentTint : "transparent"
                Accessible.ignored: true

                Row {
                    id: pillRow
                    x: 7
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 5

                    Rectangle {
                        objectName: "railBadge"
                        anchors.verticalCenter: parent.verticalCenter
                        width: 16
                        height: 16
                        radius: 8
                        color: entry.isDone || entry.isCurrent ? TabrelPalette.accent : TabrelPalette.neutralFill

                        TabrelSymbol {
                            objectName: "railCheckmark"
                            visible: entry.isDone
                            anchors.centerIn: parent
                            width: 9
                            height: 9
                            name: "checkmark"
                            color: TabrelPalette.surfaceInset
                        }

                        Text {
                            objectName: "railNumber"
                            visible: !entry.isDone
                            anchors.centerIn: parent
                            text: entry.index + 1
                            font.pixelSize: 9
                            font.bold: true
                            color: entry.isCurrent ? TabrelPalette.surfaceInset : TabrelPalette.mutedText
                        }
                    }

                    Text {
                        id: titleText
                        objectName: "railTitle"
                        visible: entry.isCurrent || !rail.compact
                        anchors.verticalCenter: parent.verticalCenter
                        text: rail.title(entry.index)
                        font.pixelSize: 11
                        font.weight: entry.isCurrent ? Font.DemiBold : Font.Normal
                        color: entry.isCurrent ? TabrelPalette.text : TabrelPalette.mutedText
                    }
                }
            }

            Rectangle {
                id: connector
                objectName: "railConnector"
                visible: entry.index < rail.titles.length - 1
                anchors.verticalCenter: parent.verticalCenter
                width: 14
                height: 1
                color: entry.isDone ? TabrelPalette.accent : TabrelPalette.line
            }
        }
    }
}
