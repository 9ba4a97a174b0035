import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The body of the connection details panel: one row per (label, value) pair
// of AppState.menu_rows, in list order. A row is the label in a column
// min(112 x text scale, a quarter of the panel) wide and the value beside
// it, 16 apart and 8 from the row's top and bottom; every row but the last
// has a hairline under it.
Column {
    id: list

    required property real panel_width
    readonly property real content_width: panel_width - 56
    readonly property real label_width: Math.min(Theme.text_scale * 112, panel_width * 0.25)

    width: content_width
    spacing: 0

    Repeater {
        model: AppState.menu_rows

        delegate: Column {
            id: detail_row

            required property int index
            required property string first
            required property string second
            readonly property bool last: index + 1 >= AppState.menu_rows.count

            width: list.content_width
            spacing: 0

            Item {
                width: list.content_width
                height: Math.max(label.implicitHeight, value.implicitHeight) + 16

                SecondaryText {
                    id: label
                    y: 8
                    width: list.label_width
                    height: implicitHeight
                    text: detail_row.first
                    verticalAlignment: Text.AlignTop
                }
                InkText {
                    id: value
                    x: list.label_width + 16
                    y: 8
                    width: Math.max(0, list.content_width - list.label_width - 16)
                    height: implicitHeight
                    text: detail_row.second
                    verticalAlignment: Text.AlignTop
                }
            }
            DividerLine {
                visible: !detail_row.last
                width: list.content_width
            }
        }
    }
}
