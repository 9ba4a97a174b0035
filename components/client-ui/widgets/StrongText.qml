import QtQuick
import Vantrell.Globals

// Strong text: 16 x text scale at weight 600.
BodyText {
    font_size: Theme.text_scale * 16
    font_weight: 600
}
