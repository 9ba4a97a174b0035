import QtQuick
import Vantrell.State
import Vantrell.Globals

// The page of one index: created while it is the current page (and, for
// the profiles and rules pages, while no YAML document is open over them),
// destroyed with all its state when another page is chosen.
Loader {
    required property var host
    required property int page
    property bool needs_closed_document: false

    anchors.fill: parent
    active: AppState.current_page === page
            && (!needs_closed_document || YamlDocument.view_mode === 0)
            && host.page_components[page] !== null
            && host.page_components[page] !== undefined
    sourceComponent: active ? host.page_components[page] : null
}
