import QtQuick
import Vantrell.Globals

// The action button of the page header and of the notice cards: an
// ActionButton dimmed to half opacity while its own precondition
// (`available`) fails, and inert while a dialog or a blocking notice is up.
// Two sizes: "header" (label 13 x text scale) and "large" (label 15 x text
// scale); its rest colours stay transparent in both.
ActionButton {
    id: button

    // Whether an open dialog makes the button inert (the diagnostics buttons
    // stay usable under a dialog), and whether a blocking notice does (the
    // notice's own buttons stay usable under it).
    property bool blocked_by_dialog: true
    property bool blocked_by_notice: true

    size: "header"
    variant: "plain"
    available: true
    animated: Motion.animations_active
    enabled: available && !(blocked_by_dialog && FocusRequest.modal_open())
             && !(blocked_by_notice && FocusRequest.notice_blocking())
}
