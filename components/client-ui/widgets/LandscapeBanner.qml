import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The pack's landscape as a faint band: the picture at 20 % opacity
// covering the band, under a veil from the pack's canvas-bottom colour at
// the top, clear at two thirds and the same colour at 44 % at the bottom.
Item {
    id: band
    clip: true

    readonly property color canvas_bottom: Theme.palette.canvas_bottom

    ArtImage {
        anchors.fill: parent
        opacity: 0.2
        image: Theme.art_landscape
        fit: "cover"
        Accessible.role: Accessible.Graphic
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: band.canvas_bottom }
            GradientStop { position: 0.68; color: "#00000000" }
            GradientStop {
                position: 1
                color: Qt.rgba(band.canvas_bottom.r, band.canvas_bottom.g, band.canvas_bottom.b, 0.44)
            }
        }
    }
}
