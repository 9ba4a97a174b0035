import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// One figure with a caption above and a detail line below, without a
// background of its own: padding 14 around, 6 between the lines. The texts
// are bindings, so a new figure changes the text in place.
Item {
    id: block

    property string caption: ""
    property string value: ""
    property string detail: ""

    implicitWidth: Math.max(caption_text.implicitWidth, value_text.implicitWidth,
                            detail_text.implicitWidth) + 28
    implicitHeight: caption_text.implicitHeight + value_text.implicitHeight
                    + detail_text.implicitHeight + 12 + 28

    Column {
        x: 14
        y: 14
        width: Math.max(0, block.width - 28)
        spacing: 6

        SecondaryText {
            id: caption_text
            objectName: "metric_caption"
            width: parent.width
            text: block.caption
            font_size: Theme.text_scale * 12
        }
        BodyText {
            id: value_text
            objectName: "metric_value"
            width: parent.width
            text: block.value
            font_size: Theme.text_scale * 21
            font_weight: 600
        }
        SecondaryText {
            id: detail_text
            objectName: "metric_detail"
            width: parent.width
            text: block.detail
            font_size: Theme.text_scale * 12
        }
    }
}
