import QtQuick
import Vantrell.Globals

// Holds the transitions off until the first tick after start-up, so the
// first layout of the window is drawn without animation.
Timer {
    interval: 1
    repeat: true
    running: !Motion.started
    onTriggered: {
        stop()
        Motion.started = true
    }
}
