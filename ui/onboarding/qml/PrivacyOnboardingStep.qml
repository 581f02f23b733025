import QtQuick
import QtQuick.Controls
import Pellary.Foundation

// The second step: three privacy presets, with a confirmation before the
// one that stores everything.
OnboardingStepLayout {
    id: step

    required property OnboardingViewModel model
    // True while the store-everything confirmation shows.
    property bool confirmStoreEverything: false

    readonly property var presets: [
        { preset: "strict", title: qsTr("Strict"), symbol: "lock.shield",
          description: qsTr("Sensitive matches are never written to the tabrel.") },
        { preset: "balanced", title: qsTr("Balanced"), symbol: "slider.horizontal.3",
          description: qsTr("Likely secrets are kept masked and expire quickly.") },
        { preset: "storeEverything", title: qsTr("Store everything"), symbol: "books.vertical",
          description: qsTr("Entries stay readable for three months.") }
    ]

    onConfirmStoreEverythingChanged: {
        if (confirmStoreEverything)
            confirmation.open()
        else
            confirmation.close()
    }

    function choose(preset) {
        if (preset === "storeEverything")
            confirmStoreEverything = true
        else
            model.applyPrivacyPreset(preset)
    }

    // The arrows of the radio group: focus the neighbouring card, wrapping
    // around, and choose it (the store-everything card asks first).
    function move(from, step) {
        const cardsInOrder = [card0, card1, card2]
        const next = (from + step + cardsInOrder.length) % cardsInOrder.length
        cardsInOrder[next].forceActiveFocus(Qt.TabFocusReason)
        choose(presets[next].preset)
    }

    readonly property bool noPresetSelected: presets.every(p => p.preset !== model.selectedPreset)

    symbol: "hand.raised.fill"
    title: qsTr("Your rules decide what stays")
    detail: qsTr("No permissions, no analytics, no automatic paste. Everything stored on disk is encrypted.")
    isCompact: false

    Column {
        width: parent.width
        spacing: 12

        Row {
            id: cards
            objectName: "presetCards"
            Accessible.role: Accessible.Grouping
            Accessible.name: qsTr("Privacy preset")
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(620, parent.width)
            spacing: 12

            readonly property real cardWidth: (width - 2 * spacing) / 3
            readonly property real cardHeight: Math.max(card0.implicitHeight, card1.implicitHeight, card2.implicitHeight)

            PrivacyPresetCard {
                id: card0
                objectName: "presetCard-" + step.presets[0].preset
                width: cards.cardWidth
                height: cards.cardHeight
                symbol: step.presets[0].symbol
                title: step.presets[0].title
                description: step.presets[0].description
                selected: step.model.selectedPreset === step.presets[0].preset
                isTabStop: selected || step.noPresetSelected
                onClicked: step.choose(step.presets[0].preset)
                onMoved: stepBy => step.move(0, stepBy)
            }
            PrivacyPresetCard {
                id: card1
                objectName: "presetCard-" + step.presets[1].preset
                width: cards.cardWidth
                height: cards.cardHeight
                symbol: step.presets[1].symbol
                title: step.presets[1].title
                description: step.presets[1].description
                selected: step.model.selectedPreset === step.presets[1].preset
                isTabStop: selected
                onClicked: step.choose(step.presets[1].preset)
                onMoved: stepBy => step.move(1, stepBy)
            }
            PrivacyPresetCard {
                id: card2
                objectName: "presetCard-" + step.presets[2].preset
                width: cards.cardWidth
                height: cards.cardHeight
                symbol: step.presets[2].symbol
                title: step.presets[2].title
                description: step.presets[2].description
                selected: step.model.selectedPreset === step.presets[2].preset
                isTabStop: selected
                onClicked: step.choose(step.presets[2].preset)
                onMoved: stepBy => step.move(2, stepBy)
            }
        }

        Text {
            objectName: "privacyNote"
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(620, parent.width)
            text: qsTr("You can adjust every category individually in Settings.")
            font: TabrelTypography.caption
            color: TabrelPalette.mutedText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }
    }

    TabrelDialog {
        id: confirmation
        objectName: "storeEverythingConfirmation"
        title: qsTr("Store sensitive entries?")
        message: qsTr("Sensitive entries are stored visibly for three months. Private clipboard markers from apps are never recorded.")
        safeObjectName: "storeEverythingCancel"
        actionObjectName: "storeEverythingUse"
        actionText: qsTr("Use preset")
        onClosed: step.confirmStoreEverything = false
        onAccepted: step.model.acceptStoreEverythingPreset()
    }
}
