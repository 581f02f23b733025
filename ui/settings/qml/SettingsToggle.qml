import QtQuick
import Pellary.Foundation

// A switch for a settings row: the one switch look. The row's title is its
// label: `label` names it for screen readers and is not drawn.
TabrelSwitch {}
