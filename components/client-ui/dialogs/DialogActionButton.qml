import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// A footer button of the dialog layer: the large ActionButton in one of
// three styles. "neutral" is the surface button (the success wash with a
// success label while `copied`), "danger" the same with the danger-red
// label, "primary" the primary fill with the primary text colour. It is
// drawn at half opacity while its member's rule (`available`) fails and
// takes no input then, nor while a blocking notice is up or the input gate
// locks the dialogs.
ActionButton {
    id: button

    property string style: "neutral"
    property bool copied: false

    size: "large"
    variant: style === "primary" ? "primary" : "outlined"
    available: true
    enabled: available && !FocusRequest.notice_blocking() && !FocusRequest.input_locked()
    label_color: copied ? Theme.success
               : style === "danger" ? Theme.danger
               : style === "primary" ? Theme.on_primary : Theme.ink
    background: {
        if (copied)
            return Theme.success_wash
        if (style === "primary")
            return pressed ? Qt.darker(Theme.primary, 1.15) : Theme.primary
        if (pressed)
            return Theme.accent_wash
        return hovered ? Theme.inset : Theme.surface
    }
}
