import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The frame of a card: a rounded rectangle in the card brush (the pack's
// panel gradient, else the surface colour) with a 1 px border and a drop
// shadow of the same shape. Background and border colours fade over 200 ms.
Item {
    id: frame

    property real radius: 18
    property color border_colour: Theme.line
    property real shadow_blur: 16
    property real shadow_offset: 5

    DropShadow {
        x: -margin
        y: -margin
        width: frame.width + 2 * margin
        height: frame.height + 2 * margin
        radius: frame.radius
        blur: frame.shadow_blur
        offset_y: frame.shadow_offset
        color: Theme.art_active ? "#4d021921" : Theme.dark ? "#18000000" : "#08000000"
    }
    BrushBox {
        anchors.fill: parent
        radius: frame.radius
        border.width: 1
        border.color: frame.border_colour
        top_color: Theme.art_active ? Theme.palette.panel_top : Theme.surface
        bottom_color: Theme.art_active ? Theme.palette.panel_bottom : Theme.surface
        duration: 200
        Behavior on border.color {
            enabled: Motion.animations_active
            ColorAnimation { duration: 200 }
        }
    }
}
