import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The pack's landscape behind the foot of the sidebar: the picture covering
// the box, clipped, under a veil that fades from the sidebar colour at the
// top into the pack's sidebar-bottom colour.
Item {
    id: backdrop
    clip: true

    ArtImage {
        anchors.fill: parent
        image: Theme.art_landscape
        fit: "cover"
        Accessible.role: Accessible.Graphic
    }
    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.sidebar }
            GradientStop { position: 0.30; color: Qt.rgba(Theme.sidebar.r, Theme.sidebar.g, Theme.sidebar.b, 0.19) }
            GradientStop { position: 0.72; color: Qt.rgba(Theme.sidebar.r, Theme.sidebar.g, Theme.sidebar.b, 0.29) }
            GradientStop { position: 1; color: Theme.palette.sidebar_bottom }
        }
    }
}
