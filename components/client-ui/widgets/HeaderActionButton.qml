import QtQuick
import Vantrell.Globals

// The action button of the page header and of the notice cards: a compact
// button whose element id is "button:" and its label, dimmed to half
// opacity while its own precondition (`available`) fails, and inert while a
// dialog or a blocking notice is up. Two sizes: "header" (label 13 x text
// scale) and "large" (label 15 x text scale).
CompactButton {
    id: button

    property bool available: true
    property string size: "header"
    // Whether an open dialog makes the button inert (the diagnostics buttons
    // stay usable under a dialog).
    property bool blocked_by_dialog: true

    readonly property bool large: size === "large"

    element_id: "button:" + text
    enabled: available && !(blocked_by_dialog && FocusRequest.modal_open())
             && !FocusRequest.notice_blocking()
    opacity: available ? 1.0 : 0.5
    label_size: Theme.text_scale * (large ? 15 : 13)
    implicitWidth: large ? Math.max(text_width + 28, 68) : Math.max(text_width + 16, 42)
    implicitHeight: large ? Math.max(15 * 1.5 * Theme.text_scale + 10, 36)
                          : Math.max(13 * 1.5 * Theme.text_scale + 8, 28)
    width: implicitWidth
    height: implicitHeight

}
