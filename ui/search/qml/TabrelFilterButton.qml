import QtQuick
import Pellary.Foundation

// One button of the footer's type filter bar.
Item {
    id: button

    required property string title
    required property string accessibilityLabel
    required property bool isSelected
    property AppearanceEnvironment environment: Appearance

    signal activated()

    implicitWidth: label.implicitWidth + 18
    implicitHeight: 24
    Accessible.role: Accessible.RadioButton
    Accessible.name: accessibilityLabel
    Accessible.description: isSelected ? qsTr("Selected") : qsTr("Not selected")
    Accessible.checkable: true
    Accessible.checked: isSelected
    Accessible.selected: isSelected
    Accessible.onPressAction: button.activated()

    Rectangle {
        objectName: "filterCapsule"
        anchors.fill: parent
        visible: button.isSelected
        radius: height / 2
        antialiasing: true
        color: TabrelPalette.surfaceRaised
        border.color: TabrelPalette.line
        border.width: button.environment.increasedContrast ? 1 : 0.5
    }

    Row {
        id: label
        anchors.centerIn: parent
        spacing: 4

        TabrelSymbol {
            objectName: "filterCheckmark"
            anchors.verticalCenter: parent.verticalCenter
            visible: button.isSelected && button.environment.differentiateWithoutColor
            width: 8
            height: 8
            name: "checkmark"
            color: TabrelPalette.text
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.title
            font.pixelSize: 11
            font.weight: button.isSelected ? Font.DemiBold : Font.Normal
            color: button.isSelected ? TabrelPalette.text : TabrelPalette.mutedText
        }
    }

    TapHandler {
        onTapped: button.activated()
    }
}
