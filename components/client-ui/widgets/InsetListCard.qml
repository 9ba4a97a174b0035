import QtQuick
import Vantrell.Globals

// A fixed-height inset card stacking one row per entry of `rows`: the row
// area is `list_height` high, padded 3 above and below, rows 2 apart, each
// row a standard control height less 6.
Rectangle {
    id: card

    property var rows: []
    property real list_height: 220
    property Component row_delegate: null
    readonly property real row_height: Math.max(Theme.text_scale * 15 * 1.5 + 10, 36) - 6

    color: Theme.inset
    radius: 8
    implicitHeight: list_height

    Column {
        x: 0
        y: 3
        width: card.width
        height: card.list_height - 6
        spacing: 2
        clip: true
        Repeater {
            model: card.rows
            delegate: card.row_delegate
        }
    }
}
