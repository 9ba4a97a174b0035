import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The illustration banner: the pack's landscape on the canvas colour, as
// high as a 3.8th of its width (66 to 142) unless its user sets a height,
// with an optional fade from the surface colour on the left (`fade`). The
// home page marks it: untinted with a line in the trim colour along its
// bottom while the proxy is on (`highlighted`), else under a light tint with
// a muted line (`marked` switches both on).
Item {
    id: banner

    property bool fade: false
    property bool marked: false
    property bool highlighted: false

    implicitHeight: Math.min(Math.max(width / 3.8, 66), 142)
    clip: true

    Rectangle {
        anchors.fill: parent
        color: Theme.canvas
    }
    ArtImage {
        anchors.fill: parent
        image: Theme.art_landscape
        fit: "cover"
        Accessible.role: Accessible.Graphic
    }
    Loader {
        anchors.fill: parent
        active: banner.fade
        sourceComponent: Rectangle {
            readonly property color surface: Theme.surface
            function alpha(a) { return Qt.rgba(surface.r, surface.g, surface.b, Math.round(Math.min(Math.max(a, 0), 1) * 255) / 255) }
            gradient: Gradient {
                orientation: Gradient.Horizontal
                GradientStop { position: 0; color: surface }
                GradientStop { position: 0.27; color: alpha(0.93) }
                GradientStop { position: 0.53; color: alpha(0.84) }
                GradientStop { position: 0.76; color: alpha(0.44) }
                GradientStop { position: 1; color: "#00000000" }
            }
        }
    }
    Loader {
        anchors.fill: parent
        active: banner.marked && !banner.highlighted
        sourceComponent: Rectangle {
            color: Qt.rgba(Theme.inset.r, Theme.inset.g, Theme.inset.b, 0.16)
        }
    }
    Loader {
        active: banner.marked
        y: banner.height - 1
        width: banner.width
        height: 1
        sourceComponent: Rectangle {
            color: banner.highlighted ? Theme.trim : Theme.muted
        }
    }
}
