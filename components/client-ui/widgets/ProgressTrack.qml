import QtQuick
import Vantrell.Globals

// A 3 px progress bar: a track in the subtle line colour holding an accent
// fill as long as `raw_fraction` (clamped to 0..1) of the track. The fill
// slides over 160 ms while it grows or shrinks above 0 and jumps when the
// fraction drops to 0; a theme change fades the track over 200 ms.
Item {
    id: track

    property real raw_fraction: 0
    property real fraction: Math.max(Math.min(raw_fraction, 1), 0)
    property color track_colour: Theme.subtle_line

    Behavior on fraction {
        enabled: Motion.animate && track.raw_fraction > 0
        NumberAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
    }
    Behavior on track_colour {
        enabled: Motion.animate
        ColorAnimation { duration: 200 }
    }

    implicitHeight: 3
    height: 3

    Rectangle {
        anchors.fill: parent
        visible: track.width > 0
        color: track.track_colour
        clip: true

        Rectangle {
            x: 0
            y: 0
            height: 3
            width: Math.max(track.width, 0) * track.fraction
            color: Theme.accent
        }
    }
}
