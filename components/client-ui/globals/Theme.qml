pragma Singleton
import QtQuick

// Colours, brushes and sizes every widget reads. The inputs are written by
// the UI process (appearance settings, the desktop's colour scheme, theme
// packs); the rest are bindings. This holds the inputs and roles the window
// root uses so far; the theme application adds the palette roles here.
QtObject {
    property int accent_index: 0
    property int appearance_mode: 2
    property bool system_dark: false
    property real text_scale: 1.0
    property bool art_active: false

    readonly property bool dark: art_active || appearance_mode === 0
                                 || (appearance_mode === 2 && system_dark)
    readonly property color sidebar: dark ? "#1b1b1a" : "#f3f2ee"
    readonly property color canvas: dark ? "#232321" : "#faf9f7"
    readonly property color ink: dark ? "#f0efec" : "#1a1a18"
    readonly property color secondary: dark ? "#c2c0b7" : "#55534e"
    readonly property color inset: dark ? "#1e1e1d" : "#f3f2ee"
    readonly property color sidebar_fill: sidebar
    readonly property real font_size: text_scale * 15
    readonly property real font_size_small: text_scale * 13
}
