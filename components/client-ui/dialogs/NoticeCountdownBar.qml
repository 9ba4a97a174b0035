import QtQuick
import Vantrell.Globals
import Vantrell.State

// The time bar at the bottom of an actionable notice: full when the desktop
// program raised the notice, empty five seconds later, and empty from then
// on. It only shows time; reaching zero does nothing. Each snapshot brings
// the notice's age (`notice_value`) and re-anchors the bar to it; between
// snapshots the bar advances with the window's frames, which run only while
// the bar is not yet empty.
Item {
    id: bar

    // Milliseconds of frames seen by this bar: a monotonic clock.
    property real clock_ms: 0
    property real countdown_start: 0
    readonly property real countdown_remaining: Math.max(0, Math.min(1, 1 - (clock_ms - countdown_start) / 5000))
    readonly property real countdown_fraction: Math.max(0, Math.min(1, countdown_remaining))

    function restart_countdown() {
        const start = clock_ms - AppState.notice_value * 1000
        countdown_start = isNaN(start) ? 0 : Math.trunc(start)
    }

    implicitHeight: 3
    height: 3
    Component.onCompleted: restart_countdown()

    Connections {
        target: AppState
        function onNotice_valueChanged() { bar.restart_countdown() }
        function onDiagnostics_stepChanged() { bar.restart_countdown() }
    }

    FrameAnimation {
        running: bar.countdown_remaining > 0
        onTriggered: bar.clock_ms += frameTime * 1000
    }

    Rectangle {
        id: track
        anchors.fill: parent
        color: Qt.rgba(Theme.canvas.r, Theme.canvas.g, Theme.canvas.b, 0.15)
        Behavior on color {
            enabled: Motion.animate
            ColorAnimation { duration: 200 }
        }
        clip: true

        Rectangle {
            objectName: "countdown_fill"
            width: track.width * bar.countdown_fraction
            height: 3
            color: Theme.accent
        }
    }
}
