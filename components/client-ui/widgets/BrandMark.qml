import QtQuick
import Vantrell.Globals

// The product's wordmark: "vantrell" in lower-case line lettering, stroked
// in the accent colour (1.8 wide, 1.6 under a theme pack), fitted into the
// mark's box with its proportions kept and aligned to the left. A change of
// the accent fades over 200 ms.
Item {
    id: mark

    // The lettering in its 116 x 19 view box.
    readonly property string lettering:
        "M4 7L9 17L14 7"
        + "M28 7V17M28 12A4.5 5 0 1 1 19 12A4.5 5 0 1 1 28 12"
        + "M33.5 7V17M33.5 11.5C33.5 8.6 35.5 7 37.7 7C40.3 7 41.5 8.7 41.5 11.2V17"
        + "M47.5 2.5V14.2C47.5 16.2 48.6 17 50.2 17H52M44.8 7.5H51.6"
        + "M56.5 7V17M56.5 11.6C56.5 8.7 58.5 7.1 61.5 7.3"
        + "M65.8 12.1H75.1C75.1 9.1 73.2 7 70.6 7C67.8 7 65.8 9.3 65.8 12C65.8 14.9 67.8 17 70.7 17"
        + "C72.6 17 74 16.2 74.8 14.8"
        + "M80 1.5V14.3C80 16.2 80.9 17 82.4 17"
        + "M87 1.5V14.3C87 16.2 87.9 17 89.4 17"

    property color stroke: Theme.accent
    Behavior on stroke {
        enabled: Motion.animate
        ColorAnimation { duration: 200 }
    }
    readonly property real scale_factor: Math.min(width / 116, height / 19)

    Accessible.role: Accessible.Graphic
    Accessible.name: "Vantrell"

    PathIcon {
        x: 0
        y: (mark.height - height) / 2
        width: 116 * mark.scale_factor
        height: 19 * mark.scale_factor
        view_width: 116
        view_height: 19
        path: mark.lettering
        stroke_color: mark.stroke
        stroke_width: Theme.art_active ? 1.6 : 1.8
        Accessible.ignored: true
    }
}
