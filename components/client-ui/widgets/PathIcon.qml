import QtQuick
import QtQuick.Shapes

// Line art from SVG path data in a view box, scaled onto the item: the
// stroke width is given in view-box units, so the drawing keeps its weight
// at every size. Icons colour themselves through `stroke_color` and
// `fill_color` (there is no image tinting on the software renderer).
Shape {
    id: icon

    property string path: ""
    property real view_width: 24
    property real view_height: 24
    property color stroke_color: "#64748b"
    property real stroke_width: 1.6
    property color fill_color: "transparent"
    property int cap_style: ShapePath.RoundCap
    property int join_style: ShapePath.RoundJoin
    // A stroke width in device pixels rather than view-box units.
    property bool fixed_stroke: false

    readonly property real scale_x: width / view_width
    readonly property real scale_y: height / view_height

    antialiasing: true

    ShapePath {
        strokeColor: icon.stroke_color
        strokeWidth: icon.fixed_stroke ? icon.stroke_width
                                       : icon.stroke_width * Math.min(icon.scale_x, icon.scale_y)
        fillColor: icon.fill_color
        capStyle: icon.cap_style
        joinStyle: icon.join_style
        scale: Qt.size(icon.scale_x, icon.scale_y)
        PathSvg { path: icon.path }
    }
}
