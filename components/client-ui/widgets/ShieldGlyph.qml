import QtQuick

// The protection shield: an outline with a mark for the level (1 check,
// 2 hourglass, 3 cross, anything else the bare shield), all in `tint`.
Item {
    id: glyph

    property int level: 0
    property color tint: "transparent"
    property real icon_width: 18
    property real icon_height: 18

    width: icon_width
    height: icon_height

    PathIcon {
        anchors.fill: parent
        stroke_color: glyph.tint
        path: "M12 3L19.5 6V11.5C19.5 16 16.3 19.3 12 21C7.7 19.3 4.5 16 4.5 11.5V6Z"
    }
    Loader {
        anchors.fill: parent
        active: glyph.level === 1
        sourceComponent: PathIcon { stroke_color: glyph.tint; path: "M8 11.5L10.8 14.3L16 9" }
    }
    Loader {
        anchors.fill: parent
        active: glyph.level === 3
        sourceComponent: PathIcon { stroke_color: glyph.tint; path: "M9 9L15 15M15 9L9 15" }
    }
    Loader {
        anchors.fill: parent
        active: glyph.level === 2
        sourceComponent: PathIcon {
            stroke_color: glyph.tint
            stroke_width: 1.3
            path: "M9 8H15L9 15H15L9 8Z"
        }
    }
}
