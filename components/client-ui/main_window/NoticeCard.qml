import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The frame of the notice cards under the page header: a rounded panel
// (radius 12, line border) with a soft shadow and, in art mode, an inner
// outline. The card is as high as its content says (`content_height`,
// padding included); its colours fade over 200 ms.
Item {
    id: card

    property real content_height: 0
    default property alias content: panel.data

    implicitHeight: content_height
    height: content_height

    DropShadow {
        x: -margin
        y: -margin
        width: card.width + 2 * margin
        height: card.height + 2 * margin
        radius: 12
        blur: 6
        offset_y: 1
        color: Theme.art_active ? "#4d021921" : Theme.dark ? "#18000000" : "#08000000"
    }

    BrushBox {
        id: panel
        anchors.fill: parent
        radius: 12
        border.width: 1
        border.color: Theme.line
        top_color: Theme.art_active ? Theme.palette.panel_top : Theme.surface
        bottom_color: Theme.art_active ? Theme.palette.panel_bottom : Theme.surface
        duration: 200
        Behavior on border.color {
            enabled: Motion.animations_active
            ColorAnimation { duration: 200 }
        }

        Loader {
            active: Theme.art_active && card.height >= 40
            x: 3
            y: 3
            width: Math.max(card.width - 6, 0)
            height: card.height - 6
            sourceComponent: SubtleOutline {}
        }
    }
}
