import QtQuick
import Vantrell.Globals

// An invisible fade controller: `fade` follows `shown` (1 or 0) over 200 ms
// while `animate` holds, and `present` stays true until a fade-out has
// finished, so a layer can keep its contents on screen while it fades.
Item {
    id: presence

    property bool shown: false
    property bool animate: Motion.animate
    property real fade: shown ? 1 : 0
    readonly property bool present: shown || fade > 0

    width: 0
    height: 0
    visible: false

    Behavior on fade {
        enabled: presence.animate
        NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
    }
}
