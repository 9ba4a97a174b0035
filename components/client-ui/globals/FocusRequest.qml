pragma Singleton
import QtQuick
import Vantrell.State

// How the main window reads the host's requests (hidden global).
QtObject {
    function focus_serial() { return AppState.focus_serial }
    function focus_target() { return AppState.focus_target }
    function modal_open() {
        if (AppState.dialog_kind !== 0 && AppState.dialog_kind !== 10)
            return true
        return YamlDocument.discard_prompt || YamlDocument.stop_external_prompt
    }
    function notice_blocking() { return AppState.notice_blocking }
    // The input gate of the dialogs: every dialog input is disabled while
    // the Claude protection switch is under way with its text shown.
    function input_locked() {
        return AppState.protection_pending && AppState.protection_pending_text !== ""
    }
}
