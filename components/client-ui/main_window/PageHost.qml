import QtQuick
import QtQuick.Window
import Vantrell.Globals

// The main window: the one top-level window of the UI process. It owns no
// application state; everything it shows comes from the globals, and every
// user action leaves through Bridge.
//
// So far it holds the window item with the interface the UI process uses
// (minimum size, dialog detail number, view flag, minimize request) and the
// side navigation; the title bar, page host and overlay layers come with the
// main window's own work.
Window {
    id: root

    // The UI process's interface to the window.
    property real minimum_width: 0
    property real minimum_height: 0
    property int dialog_detail_number: 0
    property bool view_flag: false
    // The title bar's minimize button calls it; the UI process handles it.
    signal minimize_requested()
    // The globals written in markup, published for the UI process's code.
    readonly property QtObject theme_global: Theme
    readonly property QtObject yaml_document_global: YamlDocument

    title: "Vantrell"
    width: 950
    height: 700
    minimumWidth: minimum_width
    minimumHeight: minimum_height
    color: Theme.sidebar

    // Closing the window reports the view state; the host decides whether
    // that hides the window or quits.
    Connections {
        target: Bridge
        function onClose_requestedChanged() {
            if (!Bridge.close_requested)
                return
            Bridge.close_requested = false
            Bridge.open_page(-2)
        }
    }

    StartupTick {}

    Column {
        id: nav_column
        x: 10
        y: 52
        spacing: 2

        Repeater {
            model: [0, 1, 2, 3, 4, 5, 6, 7, 8]
            delegate: NavEntry {
                required property int modelData
                page: modelData
            }
        }
    }
}
