import QtQuick
import Vantrell.Globals

// A hairline in the subtle line colour; the user gives its width (and a
// height other than 1 where it needs one).
Rectangle {
    implicitHeight: 1
    height: 1
    color: Theme.subtle_line
}
