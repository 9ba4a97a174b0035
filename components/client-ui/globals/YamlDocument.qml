pragma Singleton
import QtQuick
import Vantrell.State

// The YAML document view's state. The frame dispatch and the window filter
// read `view_mode` (0: no document open) and the view's request serial; the
// main window leaves and resets the view through the page functions below.
// The document view adds its own properties and callbacks here.
QtObject {
    id: document

    property int view_mode: 0
    property int request_serial: 0
    property bool busy: false
    property bool discard_prompt: false
    property bool stop_external_prompt: false
    property bool find_open: false
    property bool override_modified: false
    property bool override_enabled: false
    property bool expected_enabled: false
    property bool external_active: false
    property bool editor_locked: false
    property int pending_page: -1
    // The view's font family; the UI process sets it at start.
    property string font_family: "Source Han Sans CN"

    // A page the view let go to: the main window passes it to
    // Bridge.open_page (this singleton cannot import the module that holds
    // Bridge).
    signal page_committed(int page)
    // The external editor is to give the document back: the UI process asks
    // the desktop program to end the external editing.
    signal stop_external_requested()

    // Closes the view and forgets its state; nothing while it is closed.
    function reset_view() {
        if (view_mode === 0)
            return
        view_mode = 0
        request_serial = Math.min(request_serial + 1, 2147483647)
        busy = false
        discard_prompt = false
        stop_external_prompt = false
        find_open = false
        override_modified = false
        override_enabled = false
        expected_enabled = false
        external_active = false
        pending_page = -1
    }

    // Leaves the view for `page` (-1: only close it, -2: the window's close
    // request). Ignored while a request or a confirmation is open; with
    // unapplied override edits the discard confirmation asks first.
    function request_page(page) {
        if (busy || discard_prompt || stop_external_prompt)
            return
        pending_page = page
        if (view_mode === 1 && (override_modified || expected_enabled !== override_enabled
                                || external_active)) {
            discard_prompt = true
            return
        }
        commit_page()
    }

    function commit_page() {
        const page = pending_page
        pending_page = -1
        reset_view()
        if (page !== -1)
            page_committed(page)
    }

    function cancel_page_request() {
        pending_page = -1
        discard_prompt = false
    }

    // One step back: the first open thing closes.
    function go_back() {
        if (stop_external_prompt)
            stop_external_prompt = false
        else if (discard_prompt)
            cancel_page_request()
        else if (find_open)
            find_open = false
        else
            request_page(-1)
    }

    function stop_external_editor() {
        stop_external_requested()
    }

    function discard_title() {
        return qsTr("放弃未应用的修改？", "Discard unapplied changes?")
    }

    function discard_message() {
        return external_active
            ? qsTr("离开后将丢弃本次修改，并删除外部编辑器的临时副本。",
                   "Leaving discards your changes and deletes the external editor’s temporary copy.")
            : qsTr("离开后将丢弃本次未应用的修改。", "Leaving discards your unapplied changes.")
    }
}
