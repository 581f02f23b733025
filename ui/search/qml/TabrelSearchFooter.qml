import QtQuick
import QtQuick.Layouts
import Pellary.Foundation

// The panel's footer: the type filter bar, the result summary and the
// keyboard hints.
Rectangle {
    id: footer

    required property TabrelSearchViewAdapter adapter
    property AppearanceEnvironment environment: Appearance
    readonly property color separatorColor: environment.increasedContrast ? TabrelPalette.mutedText : TabrelPalette.line

    implicitHeight: 46
    color: TabrelPalette.surfaceRaised

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        spacing: 12

        Row {
            spacing: 8
            Layout.alignment: Qt.AlignVCenter

            Rectangle {
                id: filterBar
                objectName: "filterBar"
                anchors.verticalCenter: parent.verticalCenter
                width: buttons.implicitWidth + 4
                height: buttons.implicitHeight + 4
                radius: height / 2
                antialiasing: true
                color: TabrelPalette.neutralFill
                Accessible.role: Accessible.Grouping
                Accessible.name: qsTr("Type filter")

                Row {
                    id: buttons
                    x: 2
                    y: 2
                    spacing: 2

                    Repeater {
                        model: footer.adapter.filters

                        TabrelFilterButton {
                            required property var modelData

                            objectName: "filter-" + modelData.name
                            title: modelData.title
                            accessibilityLabel: modelData.accessibilityLabel
                            isSelected: footer.adapter.selectedFilter === modelData.name
                            environment: footer.environment
                            onActivated: footer.adapter.selectedFilter = modelData.name
                        }
                    }
                }
            }

            TabrelKeycapRow {
                anchors.verticalCenter: parent.verticalCenter
                shortcut: "← →"
                size: "small"
                accessibilityDescription: qsTr("Left and right arrows change the type filter")
                opacity: 0.85
                environment: footer.environment
                Accessible.ignored: true
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.minimumWidth: 8
        }

        Text {
            objectName: "resultSummary"
            Layout.alignment: Qt.AlignVCenter
            text: footer.adapter.resultSummary
            font: TabrelTypography.monoCaption
            color: TabrelPalette.mutedText
            Accessible.role: Accessible.StaticText
            Accessible.name: footer.adapter.resultAccessibilityLabel
        }

        Rectangle {
            objectName: "footerDivider"
            Layout.alignment: Qt.AlignVCenter
            implicitWidth: 1
            implicitHeight: 16
            color: footer.separatorColor
        }

        TabrelKeyboardHint {
            objectName: "copyHint"
            Layout.alignment: Qt.AlignVCenter
            keys: "⏎"
            label: qsTr("Copy")
        }

        // Shown only when the owner has a palette to open.
        TabrelKeyboardHint {
            objectName: "transformButton"
            Accessible.ignored: !visible
            Layout.alignment: Qt.AlignVCenter
            visible: footer.adapter.hasCommandPalette
            keys: "⌘K"
            label: qsTr("Transform")
            Accessible.role: Accessible.Button
            Accessible.name: qsTr("Open transformations")
            Accessible.description: qsTr("Shows clipboard transformations")
            Accessible.onPressAction: footer.adapter.requestCommandPalette()

            TapHandler {
                onTapped: footer.adapter.requestCommandPalette()
            }
        }
    }
}
