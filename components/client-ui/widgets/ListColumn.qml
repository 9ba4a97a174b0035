import QtQuick
import Vantrell.Globals

// A 3 px band of slanted stripes, one every 16 px of `length`, alternating
// between the primary and the muted colour and cut at the band's end.
Item {
    id: band

    property real length: 108
    readonly property int stripe_count: {
        const n = Math.floor(length * 0.0625)
        return isFinite(n) && n > 0 ? Math.min(n, 2147483647) : 0
    }

    width: Math.max(length, 0)
    height: 3
    clip: true

    Repeater {
        model: band.stripe_count
        PathIcon {
            required property int index
            x: 16 * index + 8
            y: 0
            width: 9
            height: 3
            view_width: 9
            view_height: 3
            path: "M3 0H9L6 3H0Z"
            stroke_color: "transparent"
            stroke_width: 0
            fill_color: index % 2 === 0 ? Theme.primary : Theme.muted
        }
    }
}
