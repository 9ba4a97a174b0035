import QtQuick
import QtQuick.Shapes
import Vantrell.Globals

// The expand/collapse chevron: points down while collapsed and up while
// expanded, moving between the two over 160 ms while animations run.
Shape {
    id: chevron

    property bool expanded: false
    property real p: expanded ? 1 : 0
    Behavior on p {
        enabled: Motion.animations_active
        NumberAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
    }

    width: 12
    height: 12
    antialiasing: true

    ShapePath {
        strokeColor: Theme.secondary
        strokeWidth: 1.5 * chevron.width / 12
        fillColor: "transparent"
        capStyle: ShapePath.RoundCap
        joinStyle: ShapePath.RoundJoin
        scale: Qt.size(chevron.width / 12, chevron.height / 12)
        startX: 2; startY: 4 + 4 * chevron.p
        PathLine { x: 6; y: 8 - 4 * chevron.p }
        PathLine { x: 10; y: 4 + 4 * chevron.p }
    }
}
