import QtQuick
import QtQuick.Window
import Vantrell.Widgets

// The 5 px border along the window's edges that resizes the frameless
// window; absent while the window fills the screen.
Item {
    id: border

    required property var host
    readonly property real size: host.window_filling_screen ? 0 : 5

    anchors.fill: parent
    visible: size > 0

    component Edge: MouseArea {
        property int edges: 0
        hoverEnabled: true
        acceptedButtons: Qt.LeftButton
        onPressed: WindowControl.start_resize(border.host, edges)
    }

    Edge { x: border.size; y: 0; width: parent.width - 2 * border.size; height: border.size; edges: Qt.TopEdge; cursorShape: Qt.SizeVerCursor }
    Edge { x: border.size; y: parent.height - border.size; width: parent.width - 2 * border.size; height: border.size; edges: Qt.BottomEdge; cursorShape: Qt.SizeVerCursor }
    Edge { x: 0; y: border.size; width: border.size; height: parent.height - 2 * border.size; edges: Qt.LeftEdge; cursorShape: Qt.SizeHorCursor }
    Edge { x: parent.width - border.size; y: border.size; width: border.size; height: parent.height - 2 * border.size; edges: Qt.RightEdge; cursorShape: Qt.SizeHorCursor }
    Edge { x: 0; y: 0; width: border.size; height: border.size; edges: Qt.TopEdge | Qt.LeftEdge; cursorShape: Qt.SizeFDiagCursor }
    Edge { x: parent.width - border.size; y: 0; width: border.size; height: border.size; edges: Qt.TopEdge | Qt.RightEdge; cursorShape: Qt.SizeBDiagCursor }
    Edge { x: 0; y: parent.height - border.size; width: border.size; height: border.size; edges: Qt.BottomEdge | Qt.LeftEdge; cursorShape: Qt.SizeBDiagCursor }
    Edge { x: parent.width - border.size; y: parent.height - border.size; width: border.size; height: border.size; edges: Qt.BottomEdge | Qt.RightEdge; cursorShape: Qt.SizeFDiagCursor }
}
