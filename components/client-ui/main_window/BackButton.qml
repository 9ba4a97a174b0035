import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The icon-only back button of an open sub-view: a compact button with the
// back chevron in the ink colour; its text is the accessible label.
CompactButton {
    id: button

    label_visible: false
    width: Math.max(32, 13 * Theme.text_scale * 1.5 + 8)
    height: Math.max(28, 13 * Theme.text_scale * 1.5 + 8)

    BackIcon {
        x: (button.width - 16) / 2
        y: (button.height - 16) / 2 + button.press_offset
        stroke_color: Theme.ink
    }
}
