import QtQuick
import QtQuick.Controls.Basic
import Pellary.Foundation

// A picker over [{value, title}] options. A stored value that is no option
// selects nothing; a choice is reported through chosen(value) only.
ComboBox {
    id: picker

    property string label
    property var options: []
    property string value

    signal chosen(string value)

    // The widest title, as the chosen one is drawn (bold): the picker and its
    // list are at least that wide, so that no option is cut.
    readonly property real widestTitleWidth: {
        let widest = 0
        for (let i = 0; i < options.length; ++i)
            widest = Math.max(widest, titleMetrics.advanceWidth(options[i].title))
        return Math.ceil(widest)
    }

    FontMetrics {
        id: titleMetrics
        font: TabrelTypography.bodyEmphasis
    }

    implicitWidth: Math.max(180, leftPadding + rightPadding + widestTitleWidth + 10 + indicator.width + 6 + 2)
    model: options
    textRole: "title"
    valueRole: "value"
    // Re-read when the options arrive as well as when the value changes.
    currentIndex: count >= 0 ? indexOfValue(value) : -1
    font: TabrelTypography.body
    Accessible.name: label
    Accessible.ignored: !visible
    onActivated: index => picker.chosen(options[index].value)

    contentItem: Text {
        leftPadding: 10
        rightPadding: picker.indicator.width + 6
        text: picker.displayText
        font: picker.font
        color: TabrelPalette.text
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    indicator: Text {
        x: picker.width - width - 10
        y: (picker.height - height) / 2
        text: "\u25BE"
        font.pixelSize: 12
        color: TabrelPalette.mutedText
    }
    background: Rectangle {
        implicitWidth: 180
        implicitHeight: 26
        radius: 6
        antialiasing: true
        color: picker.down ? TabrelPalette.accentTint : TabrelPalette.surfaceRaised
        border.color: picker.visualFocus ? TabrelPalette.accent : TabrelPalette.line
        border.width: picker.visualFocus ? 2 : 1
    }
    // The list draws its own colours: the desktop's palette (light or dark)
    // once drew the highlighted option white on a light grey.
    delegate: ItemDelegate {
        id: option

        required property var modelData
        required property int index

        objectName: "pickerOption"
        width: ListView.view ? ListView.view.width : picker.width
        // The title's own margins are the option's.
        leftPadding: 0
        rightPadding: 0
        implicitHeight: 26
        highlighted: picker.highlightedIndex === index
        Accessible.name: modelData.title

        contentItem: Text {
            objectName: "pickerOptionText"
            leftPadding: 10
            rightPadding: 10
            text: option.modelData.title
            font: option.index === picker.currentIndex ? TabrelTypography.bodyEmphasis : picker.font
            // White on the accent's dark green: 5.3:1.
            color: option.highlighted ? TabrelPalette.surfaceRaised : TabrelPalette.text
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            objectName: "pickerOptionBackground"
            color: option.highlighted ? TabrelPalette.accentForeground : TabrelPalette.surfaceRaised
        }
    }
    popup: Popup {
        objectName: "pickerPopup"
        y: picker.height + 2
        width: Math.max(picker.width, picker.widestTitleWidth + 20 + 2 * padding + 2)
        implicitHeight: contentItem.implicitHeight + 2
        padding: 1

        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: picker.popup.visible ? picker.delegateModel : null
            currentIndex: picker.highlightedIndex
        }
        background: Rectangle {
            radius: 6
            color: TabrelPalette.surfaceRaised
            border.color: TabrelPalette.line
        }
    }
}
