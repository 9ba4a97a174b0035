import QtQuick
import Vantrell.Globals

// A column of small circles along a card's edge, one every 10 px of
// `length`.
Item {
    id: column

    property real length: 0
    readonly property int dot_count: {
        const n = Math.floor(length / 10)
        return isFinite(n) && n > 0 ? Math.min(n, 2147483647) : 0
    }

    width: 5
    height: length

    Repeater {
        model: column.dot_count
        Rectangle {
            required property int index
            x: 0
            y: 10 * index + 3
            width: 5
            height: 5
            radius: 2.5
            color: Theme.canvas
            border.width: 1
            border.color: Theme.line
        }
    }
}
