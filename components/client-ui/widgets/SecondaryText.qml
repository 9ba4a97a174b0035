import QtQuick
import Vantrell.Globals

// Secondary text: 13 x text scale in the secondary colour.
BodyText {
    color: Theme.secondary
    font_size: Theme.text_scale * 13
}
