import QtQuick
import Vantrell.Globals

// Moves a list's scroll offset (0 at the top, negative when scrolled) to a
// requested place: smoothly over 200 ms with full motion, at once
// otherwise, and reports `arrived` with the request's index and key. One
// move at a time; a change of `list_key` stops a move without a report.
Item {
    id: animator

    property real min_offset: 0
    property string list_key: ""
    property real offset: 0
    property real page_extent: 0
    property bool active: false
    property real progress: active ? 1 : 0
    property real from: 0
    property real to: 0
    property int target_index: 0
    property string target_key: ""

    signal arrived(int index, string key)

    width: 0
    height: 0
    visible: false

    Behavior on progress {
        enabled: animator.active && Motion.animate
        NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
    }

    function clamp(value) {
        return Math.max(min_offset, Math.min(value, 0))
    }

    function scroll_to(index, key, target) {
        if (active)
            return
        const t = clamp(target)
        if (Motion.animate && Math.abs(offset - t) > 1) {
            target_index = index
            target_key = key
            from = offset
            to = t
            active = true
            return
        }
        offset = t
        arrived(index, key)
    }

    function scroll_by(index, key, x) {
        scroll_to(index, key, page_extent + offset - x)
    }

    onProgressChanged: {
        if (!active)
            return
        offset = clamp(from + progress * (to - from))
        if (progress >= 1) {
            active = false
            arrived(target_index, target_key)
        }
    }
    onList_keyChanged: active = false
}
