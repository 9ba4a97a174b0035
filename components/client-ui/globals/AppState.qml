pragma Singleton
import QtQuick

// The presentation state mirrored from the host's snapshots, plus the few
// values the UI keeps itself (scroll offsets, the colour scheme).
//
// The UI process writes the properties from each snapshot through
// QMetaProperty, compare-before-set; the properties below are the ones the
// start-up, the frame dispatch and the view state read so far. The snapshot
// binding adds the rest of the presentation record here.
QtObject {
    // from the snapshot
    property int current_page: 0
    property int dialog_kind: 0
    property string language_setting: "system"
    property int appearance_mode: 2
    property string copied_key: ""
    property bool copied: false
    property int copied_serial: 0
    property string notice_text: ""
    property bool notice_blocks: false

    // the focus request of the host's focus command
    property string focus_target: ""
    property int focus_serial: 0

    // kept by the UI
    property bool system_dark: false
    readonly property bool notice_blocking: notice_blocks && notice_text !== ""
    property real scroll_offset_1: 0
    property real scroll_offset_2: 0
    property real scroll_offset_3: 0
    property real scroll_offset_4: 0
    property real scroll_offset_5: 0
    property real scroll_offset_6: 0
    property real scroll_offset_7: 0
    property real scroll_offset_8: 0
    property real scroll_offset_9: 0
    property real scroll_offset_10: 0
    property real scroll_offset_11: 0
    property real scroll_offset_12: 0
    property real scroll_offset_13: 0
}
