import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// One tile of the home network card's service grid: a status dot, the
// service's caption and value, and a detail line. Above text scale 1.25
// the value moves to a line of its own. Display only.
Item {
    id: entry

    property string caption: ""
    property string value: ""
    property string detail: ""
    property string note: ""
    property int note_tone: 0
    property int value_tone: 0
    readonly property bool large_text: Theme.text_scale > 1.25
    readonly property color value_colour: note === "" ? StatusTones.tone_brush(value_tone)
                                        : note_tone === 1 ? Theme.success
                                        : note_tone === 2 ? (Theme.dark ? "#e2b464" : "#a2641a")
                                        : note_tone === 3 ? (Theme.dark ? "#ef8b7f" : "#b4372b")
                                        : Theme.muted

    implicitHeight: content.implicitHeight + 18

    DropShadow {
        x: -margin
        y: -margin
        width: entry.width + 2 * margin
        height: entry.height + 2 * margin
        radius: 18
        blur: 6
        offset_y: 1
        color: Theme.art_active ? "#4d021921" : Theme.dark ? "#18000000" : "#08000000"
    }
    Rectangle {
        anchors.fill: parent
        radius: 18
        border.width: 1
        border.color: Theme.line
        color: Theme.inset
        Behavior on color {
            enabled: Motion.animations_active
            ColorAnimation { duration: 200 }
        }
    }
    Loader {
        active: Theme.art_active && entry.height >= 40
        x: 3
        y: 3
        width: Math.max(0, entry.width - 6)
        height: Math.max(0, entry.height - 6)
        sourceComponent: SubtleOutline { radius: 15 }
    }

    Column {
        id: content
        x: 9
        y: 9
        width: Math.max(0, entry.width - 18)
        spacing: 4

        Row {
            spacing: 6
            width: parent.width
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 7
                height: 7
                radius: 4
                color: StatusTones.tone_brush(entry.value_tone)
            }
            BodyText {
                id: caption_text
                text: entry.caption
                font_size: Theme.text_scale * 13
                font_weight: 600
                width: Math.min(implicitWidth, parent.width - 13 - (entry.large_text ? 0 : 6 + Math.min(inline_value.implicitWidth, parent.width / 2)))
            }
            BodyText {
                id: inline_value
                visible: !entry.large_text
                text: entry.value
                font_size: Theme.text_scale * 13
                color: entry.value_colour
                width: visible ? Math.max(0, parent.width - 13 - 6 - caption_text.width) : 0
            }
        }
        Loader {
            active: entry.large_text
            visible: active
            sourceComponent: InkText {
                width: content.width
                text: entry.value
                font_size: Theme.text_scale * 13
                color: entry.value_colour
            }
        }
        InkText {
            width: parent.width
            text: entry.detail
            font_size: Theme.text_scale * 12
            color: Theme.secondary
        }
    }
}
