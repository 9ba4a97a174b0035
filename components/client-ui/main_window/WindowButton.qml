import QtQuick
import QtQuick.Shapes
import Vantrell.Globals
import Vantrell.Widgets

// One of the title bar's window buttons (40 x 32, icon only): the compact
// button's colours, with the pack's colours for press and hover in art mode.
CompactButton {
    id: button

    property string icon_path: ""

    width: 40
    height: 32
    label_visible: false
    background: (pressed || selected) ? (Theme.art_active ? Theme.primary : Theme.accent_wash)
              : hovered ? (Theme.art_active ? Theme.chrome_hover : Theme.inset)
              : "transparent"
    background_bottom: (pressed || selected) && Theme.art_active ? Theme.palette.primary_bottom
                                                               : background

    PathIcon {
        x: 13
        y: 9 + button.press_offset
        width: 14
        height: 14
        view_width: 16
        view_height: 16
        path: button.icon_path
        stroke_color: Theme.secondary
        stroke_width: 1.3
        cap_style: ShapePath.FlatCap
        join_style: ShapePath.MiterJoin
    }
}
