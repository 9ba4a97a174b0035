import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The problem message of the open dialog in the danger red, with the two
// diagnostics buttons under it, which send the message as their origin. The
// dialog layer shows it while the desktop program sends a message
// (AppState.dialog_text_c), whatever dialog is open.
Column {
    id: hint

    required property real panel_width
    readonly property string message: AppState.dialog_text_c

    width: panel_width - 48
    spacing: 8

    InkText {
        width: Math.max(0, hint.panel_width - 48)
        text: hint.message
        color: Theme.danger
        animate_color: false
    }
    DiagnosticsActions {
        origin: hint.message
    }
}
