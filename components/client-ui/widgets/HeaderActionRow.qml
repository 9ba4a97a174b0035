import QtQuick
import Vantrell.Globals

// The strip of header action buttons: laid out left to right, 4 apart, in
// a viewport that scrolls sideways when the header gives it less room than
// the buttons need. `report_index` passes an integer to its user.
Flickable {
    id: strip

    default property alias buttons: row.data
    readonly property real content_width: row.implicitWidth

    signal report_index(int index)

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight
    contentWidth: Math.max(width, row.implicitWidth)
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    interactive: contentWidth > width
    clip: true

    Row {
        id: row
        spacing: 4
        height: strip.height
    }
}
