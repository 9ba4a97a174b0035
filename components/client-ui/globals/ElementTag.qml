import QtQuick
import Vantrell.Globals

// Names an element for the element-report hub. Pages place it as a child
// that exists only while ActionHub.reporting_enabled is true and bind
// `bounds` to the element's x, y (window coordinates), width and height.
Item {
    id: tag
    width: 0
    height: 0

    property string element_id: ""
    property var bounds: []
    readonly property var reported_bounds:
        ActionHub.reporting_enabled && element_id !== "" ? bounds : []
    readonly property int report_serial: ActionHub.report_serial

    function send_report() {
        if (reported_bounds.length === 4)
            ActionHub.report(element_id, reported_bounds)
    }

    Component.onCompleted: send_report()
    onElement_idChanged: send_report()
    onReported_boundsChanged: send_report()
    onReport_serialChanged: send_report()
}
