import QtQuick

// Turns a copy request into a short "copied" state. `start(serial)` begins
// waiting for the desktop program's report; the next change of
// `completed_serial` ends the wait and sets `copied` when the copy did not
// fail, the serial is the awaited one (or 0) and the reported key matches
// `target_key` (any key with `match_any`). `copied` clears itself after
// `interval` ms, and at once when `target_key` changes.
QtObject {
    id: feedback

    property string reported_key: ""
    property bool match_any: false
    property bool failed: false
    property int request_serial: 0
    property int completed_serial: 0
    property string target_key: ""
    property int interval: 1000

    property bool waiting: false
    property bool copied: false

    function start(serial) {
        request_serial = serial
        waiting = true
        copied = false
        timer.stop()
    }

    onCompleted_serialChanged: {
        if (!waiting)
            return
        waiting = false
        copied = !failed && (request_serial === 0 || request_serial === completed_serial)
                 && (match_any || reported_key === target_key)
        if (copied)
            timer.restart()
    }
    onTarget_keyChanged: {
        waiting = false
        copied = false
        timer.stop()
    }

    readonly property Timer timer: Timer {
        interval: feedback.interval
        onTriggered: feedback.copied = false
    }
}
