import QtQuick

// Keeps the item with the keyboard focus inside a scrolling page's view: when
// the focus moves to an item of `flickable` above or below what shows, the
// page scrolls just far enough to show it whole, with a margin for its ring.
Item {
    id: scroller

    required property Flickable flickable
    property real margin: 12

    readonly property Item focusItem: Window.window ? Window.window.activeFocusItem : null

    function reveal(item) {
        const page = scroller.flickable
        if (!item || !page || !page.contentItem || page.height <= 0)
            return
        let inside = false
        for (let p = item.parent; p; p = p.parent) {
            if (p === page.contentItem) {
                inside = true
                break
            }
        }
        if (!inside)
            return
        const r = page.contentItem.mapFromItem(item, 0, 0, item.width, item.height)
        const top = page.originY
        const bottom = Math.max(top, page.originY + page.contentHeight - page.height)
        let y = page.contentY
        if (r.y + r.height + margin > y + page.height)
            y = r.y + r.height + margin - page.height
        if (r.y - margin < y)
            y = r.y - margin
        page.contentY = Math.min(bottom, Math.max(top, y))
    }

    width: 0
    height: 0
    visible: false
    onFocusItemChanged: reveal(focusItem)
}
