import QtQuick

// The back chevron: 16 x 16, a left-pointing chevron stroked 2 in a 24-unit
// box. Back buttons draw it in the ink colour.
PathIcon {
    width: 16
    height: 16
    path: "M15 6L9 12L15 18"
    stroke_width: 2
    Accessible.ignored: true
}
