import QtQuick
import Vantrell.Globals

// A rectangle filled with a theme brush: a vertical gradient from
// `top_color` to `bottom_color`, or one plain colour when both agree (the
// common case without a theme pack, which the renderer fills fastest).
// Colour changes fade over `duration` ms while `animated` holds.
Rectangle {
    id: box

    property color top_color: "transparent"
    property color bottom_color: top_color
    property bool animated: Motion.animations_active
    property int duration: 160

    property color shown_top: top_color
    property color shown_bottom: bottom_color
    Behavior on shown_top {
        enabled: box.animated
        ColorAnimation { duration: box.duration }
    }
    Behavior on shown_bottom {
        enabled: box.animated
        ColorAnimation { duration: box.duration }
    }

    readonly property bool solid: Qt.colorEqual(shown_top, shown_bottom)
    color: shown_top
    gradient: solid ? null : fill_gradient

    Gradient {
        id: fill_gradient
        GradientStop { position: 0; color: box.shown_top }
        GradientStop { position: 1; color: box.shown_bottom }
    }
}
