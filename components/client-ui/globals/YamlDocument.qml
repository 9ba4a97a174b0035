pragma Singleton
import QtQuick

// The YAML document view's state. The frame dispatch and the window filter
// read `view_mode` (0: no document open) and the view's request serial; the
// document view adds its own properties and callbacks here.
QtObject {
    property int view_mode: 0
    property int request_serial: 0
    property bool discard_prompt: false
    property bool stop_external_prompt: false

    // A page change asked for while a document is open; -2 is the window's
    // close request. Until the document view takes over, the view closes.
    function request_page(page) {
        view_mode = 0
    }
}
