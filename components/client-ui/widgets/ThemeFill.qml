import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The postmark drawing of the active art pack, contained in its box; draws
// nothing without pack art.
ArtImage {
    image: Theme.art_postmark
    fit: "contain"
    Accessible.ignored: true
}
