import QtQuick

// The small golden star of art mode: a five-pointed star, one point up,
// filling its 12 x 12 box, #edc480 in every theme.
PathIcon {
    width: 12
    height: 12
    view_width: 12
    view_height: 12
    path: "M6 0L7.8 3.8L12 4.5L9 7.4L9.7 12L6 9.9L2.3 12L3 7.4L0 4.5L4.2 3.8Z"
    stroke_color: "transparent"
    stroke_width: 0
    fill_color: "#edc480"
    Accessible.ignored: true
}
