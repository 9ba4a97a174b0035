import QtQuick
import Vantrell.Globals

// A hairline rounded outline (radius 9) in the subtle line colour.
Rectangle {
    color: "transparent"
    border.width: 1
    border.color: Theme.subtle_line
    radius: 9
}
