import QtQuick
import Vantrell.Globals

// Fades its content in when it is created and again whenever `replay_key`
// changes: the content is hidden for one millisecond (after the first
// layout) and then fades in over 200 ms. While animations are inactive the
// content shows at once.
Item {
    id: box

    property int replay_key: 0
    readonly property bool animations_on: Motion.animations_active
    property bool shown: false
    default property alias content: layer.data

    Item {
        id: layer
        anchors.fill: parent
        opacity: box.shown ? 1.0 : 0.0
        Behavior on opacity {
            enabled: box.animations_on && box.shown
            NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
        }
    }

    Timer {
        id: delay
        interval: 1
        onTriggered: box.shown = true
    }

    function replay() {
        if (animations_on) {
            shown = false
            delay.restart()
        } else {
            shown = true
        }
    }

    onReplay_keyChanged: replay()
    Component.onCompleted: replay()
}
