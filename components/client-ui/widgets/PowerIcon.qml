import QtQuick

// The power glyph: a vertical stroke over an arc that opens at the top,
// stroked 2 on a 24-unit grid.
PathIcon {
    property color color: "#64748b"
    stroke_color: color
    stroke_width: 2
    path: "M12 3.5V11.5M6.6 6.8A7.5 7.5 0 1 0 17.4 6.8"
    Accessible.ignored: true
}
