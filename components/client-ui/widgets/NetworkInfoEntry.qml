import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// One fact of the home network card: caption, the value in semibold, a
// detail line and, while there is one, a note coloured by its tone. A
// hidden value (the privacy mode) reads "Hidden" in the muted colour,
// whatever its tone.
Item {
    id: entry

    property string caption: ""
    property string value: ""
    property string detail: ""
    property string detail_prefix: ""
    property bool show_detail_prefix: false
    property bool value_hidden: false
    property int value_tone: 0
    property string note: ""
    property int note_tone: 0
    property real caption_font_size: Theme.text_scale * 13
    property real value_font_size: Theme.text_scale * 16
    property real detail_font_size: Theme.text_scale * 12

    implicitWidth: lines.implicitWidth
    implicitHeight: lines.implicitHeight

    Column {
        id: lines
        width: Math.max(0, entry.width)
        spacing: 5

        SecondaryText {
            width: parent.width
            text: entry.caption
            font_size: entry.caption_font_size
        }
        InkText {
            objectName: "info_value"
            width: parent.width
            text: entry.value_hidden ? qsTr("已隐藏", "Hidden") : entry.value
            font_size: entry.value_font_size
            font_weight: 600
            color: entry.value_hidden ? Theme.muted
                 : entry.value_tone === 3 || entry.value_tone === 4 ? StatusTones.tone_brush(entry.value_tone)
                 : Theme.ink
        }
        InkText {
            width: parent.width
            text: entry.show_detail_prefix ? entry.detail_prefix + " " + entry.detail : entry.detail
            font_size: entry.detail_font_size
            color: Theme.secondary
        }
        Loader {
            active: entry.note !== ""
            visible: active
            sourceComponent: SecondaryText {
                width: entry.width
                text: entry.note
                font_size: entry.detail_font_size
                color: Theme.status_tone_color(entry.note_tone)
            }
        }
    }
}
