import QtQuick
import Pellary.Foundation

// The keyboard focus ring of a window: a 2-pixel accent line just outside the
// control that has the keyboard focus, drawn above everything else so that no
// control's own look or clipping can hide it. Controls show it while they have
// visual focus (focus from Tab, Backtab or a shortcut); other items (lists,
// cards) whenever they hold the active focus, which only the keyboard gives
// them. An item may name a part of itself to ring with `focusRingItem` (the
// selected row of a list).
Item {
    id: ring

    readonly property Item focusItem: Window.window ? Window.window.activeFocusItem : null
    readonly property Item target: {
        const item = ring.focusItem
        if (!item || item.focusRingHidden === true)
            return null
        if (item.visualFocus === undefined ? !item.activeFocus : !item.visualFocus)
            return null
        if (item.focusRingItem)
            return item.focusRingItem
        // The editor inside a control (a stepper's number) rings the control.
        const control = item.parent
        return control && control.contentItem === item && control.visualFocus !== undefined ? control : item
    }
    // The ring's place, refreshed before every frame: the target moves when
    // its page scrolls, and item geometry in another item's terms has no
    // change signal.
    property rect targetRect: Qt.rect(0, 0, 0, 0)

    function track() {
        if (!ring.target || !ring.target.visible) {
            ring.targetRect = Qt.rect(0, 0, 0, 0)
            return
        }
        const r = ring.mapFromItem(ring.target, 0, 0, ring.target.width, ring.target.height)
        if (r.x !== targetRect.x || r.y !== targetRect.y || r.width !== targetRect.width || r.height !== targetRect.height)
            ring.targetRect = r
    }

    objectName: "focusRing"
    z: 10000
    anchors.fill: parent
    Accessible.ignored: true
    onTargetChanged: track()

    Connections {
        target: ring.Window.window
        function onAfterAnimating() { ring.track() }
    }

    Rectangle {
        objectName: "focusRingOutline"
        visible: ring.target !== null && ring.targetRect.width > 0
        x: ring.targetRect.x - 3
        y: ring.targetRect.y - 3
        width: ring.targetRect.width + 6
        height: ring.targetRect.height + 6
        radius: 7
        color: "transparent"
        border.width: 2
        border.color: TabrelPalette.accentForeground
        antialiasing: true
    }
}
