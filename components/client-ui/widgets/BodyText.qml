import QtQuick
import Vantrell.Globals

// The body text of the pages: 15 x text scale, weight 400, the ink colour.
// Its preferred size is that of its laid-out text, centred vertically in
// the widget. A colour change fades over 160 ms while animations run.
Text {
    property real font_size: Theme.text_scale * 15
    property int font_weight: 400
    // Users whose text colour must change at once switch the fade off.
    property bool animate_color: true

    color: Theme.ink
    font.pixelSize: font_size
    font.weight: font_weight
    verticalAlignment: Text.AlignVCenter
    elide: Text.ElideRight
    Behavior on color {
        enabled: animate_color && Motion.animations_active
        ColorAnimation { duration: 160 }
    }
    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
