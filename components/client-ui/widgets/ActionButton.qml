import QtQuick
import Vantrell.Globals

// The labelled push button of the dialogs, notices, row menus and page
// headers, in two sizes:
//
// - "compact" (the default): label 13 x text scale, max(label + 16, 42)
//   wide, max(28, 13 x 1.5 x text scale + 8) high, transparent at rest; it
//   follows `enabled` and is drawn at half opacity while disabled.
// - "large" (the dialogs): label 15 x text scale, max(label + 28, 68) wide,
//   max(36, 15 x 1.5 x text scale + 10) high, surface fill and line border
//   at rest; it is disabled while the input gate locks the dialogs and then
//   looks exactly like an idle button.
//
// `available` is the member's own rule for full opacity; `enabled` decides
// whether the button takes the pointer and the keyboard. The element id is
// "button:" and the label as shown, so it follows the UI language.
CompactButton {
    id: button

    property string size: "compact"
    readonly property bool large: size === "large"
    property real minimum_width: large ? 68 : 42
    property bool available: large ? true : enabled

    element_id: "button:" + text
    variant: large ? "outlined" : "plain"
    animated: Motion.animate
    enabled: large ? !FocusRequest.input_locked() : true
    opacity: available ? 1.0 : 0.5
    label_size: Theme.text_scale * (large ? 15 : 13)
    implicitWidth: Math.max(text_width + (large ? 28 : 16), minimum_width)
    implicitHeight: large ? Math.max(15 * 1.5 * Theme.text_scale + 10, 36)
                          : Math.max(13 * 1.5 * Theme.text_scale + 8, 28)
    width: implicitWidth
    height: implicitHeight
}
