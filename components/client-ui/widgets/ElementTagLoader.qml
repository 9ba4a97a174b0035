import QtQuick
import Vantrell.Globals

// The conditional ElementTag of a tagged element: exists while element
// reports are on and the id is not empty, sits at the element's centre and
// reports the element's window rectangle. The rectangle is computed again
// whenever the element moves or resizes, and whenever the hub's report
// serial changes (a tool raises it to refresh every tag after the layout
// around an element moved).
Loader {
    id: loader

    property Item target: parent
    property string element_id: ""

    active: ActionHub.reporting_enabled && element_id !== "" && target !== null
    x: target ? target.width / 2 : 0
    y: target ? target.height / 2 : 0
    width: 0
    height: 0

    sourceComponent: ElementTag {
        element_id: loader.element_id
        bounds: {
            const serial = ActionHub.report_serial
            const place = Qt.rect(loader.target.x, loader.target.y,
                                  loader.target.width, loader.target.height)
            const origin = loader.target.mapToItem(null, 0, 0)
            return [origin.x, origin.y, loader.target.width, loader.target.height]
        }
    }
}
