import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The subject line of the open dialog (the check details' result), led by
// the flag of the region it names when the desktop program sends one: a
// two-letter region code becomes its flag emoji in a 24 x 24 box, 8 before
// the text.
Item {
    id: row

    readonly property string subject: AppState.dialog_text_b
    readonly property string glyph: {
        const code = AppState.dialog_text_a
        if (!AppState.dialog_flag_a || !/^[A-Za-z]{2}$/.test(code))
            return ""
        const upper = code.toUpperCase()
        return String.fromCodePoint(0x1f1e6 + upper.charCodeAt(0) - 65,
                                    0x1f1e6 + upper.charCodeAt(1) - 65)
    }
    readonly property bool glyph_shown: glyph !== ""
    readonly property real text_x: glyph_shown ? 32 : 0

    implicitHeight: Math.max(glyph_shown ? 24 : 0, subject_text.implicitHeight)
    height: implicitHeight

    Loader {
        active: row.glyph_shown
        visible: active
        width: 24
        height: 24
        y: (row.height - 24) / 2
        sourceComponent: Text {
            width: 24
            height: 24
            text: row.glyph
            font.pixelSize: 20
            color: Theme.ink
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    InkText {
        id: subject_text
        x: row.text_x
        y: (row.height - height) / 2
        width: Math.max(0, row.width - row.text_x)
        text: row.subject
    }
}
