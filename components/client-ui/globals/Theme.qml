pragma Singleton
import QtQuick
import Vantrell.State

// Colours, brushes and sizes every widget reads.
//
// The inputs are written by the UI process: the host's appearance settings
// (accent, appearance mode, text scale, holiday options), the desktop's
// colour scheme and the active theme pack's palette and art. Everything
// else is a binding on them: while a pack's art is active its palette wins
// for every role it defines (and the theme is dark); otherwise the built-in
// light or dark value is used. Nothing writes a computed property.
QtObject {
    id: theme

    // ---- inputs ---------------------------------------------------------
    property int accent_index: 0
    property int appearance_mode: 2          // 0 dark, 1 light, 2 follow the desktop
    property bool system_dark: false
    property bool host_dark: false           // carried, not read by the bindings
    property real text_scale: 1.0
    property bool holiday_themes: false
    property int seasonal_index: 0           // into seasonal_choices; 2 = Christmas
    property int pack_revision: 0
    property bool pack_active: true
    property bool seasonal_active: false
    property bool pack_loaded: false
    property string pack_name: ""
    property bool art_active: false
    property themePalette palette
    property themePalette preview_palette
    // Rendered art (QImage values); undefined while there is none.
    property var art_cat
    property var art_wordmark
    property var art_landscape
    property var art_sprig
    property var art_postmark
    property var preview_landscape

    // ---- constants ------------------------------------------------------
    readonly property real length_16a: 16
    readonly property real length_8: 8
    readonly property real length_16b: 16
    readonly property real length_24: 24
    readonly property real length_12a: 12
    readonly property real length_12b: 12
    readonly property real length_20: 20
    readonly property var seasonal_choices: [
        qsTr("自动", "Automatic"), qsTr("原有主题", "Original"), qsTr("圣诞主题", "Christmas")
    ]

    // ---- computed -------------------------------------------------------
    readonly property bool dark: art_active || appearance_mode === 0
                                 || (appearance_mode === 2 && system_dark)

    // The accent choice from one of AccentPalette's lists; transparent for an
    // index outside the list.
    function accent_choice(list) {
        return accent_index >= 0 && accent_index < list.length ? list[accent_index] : "transparent"
    }

    readonly property color accent: art_active ? palette.accent
        : accent_choice(dark ? AccentPalette.dark_accents : AccentPalette.light_accents)
    readonly property color accent_wash: art_active ? palette.accent_wash
        : accent_choice(dark ? AccentPalette.dark_washes : AccentPalette.light_washes)
    // The light accent also in dark mode.
    readonly property color primary: art_active ? palette.primary
                                                : accent_choice(AccentPalette.light_accents)
    readonly property color canvas: art_active ? palette.canvas : (dark ? "#232321" : "#faf9f7")
    readonly property color ink: art_active ? palette.ink : (dark ? "#f0efec" : "#1a1a18")
    readonly property color inset: art_active ? palette.inset : (dark ? "#1e1e1d" : "#f3f2ee")
    readonly property color line: art_active ? palette.line : (dark ? "#2bf0efec" : "#1a1a1a18")
    readonly property color subtle_line: art_active ? palette.subtle_line
                                                    : (dark ? "#17f0efec" : "#141a1a18")
    readonly property color muted: art_active ? palette.muted : (dark ? "#aaa79f" : "#716e67")
    readonly property color secondary: art_active ? palette.secondary : (dark ? "#c2c0b7" : "#55534e")
    readonly property color sidebar: art_active ? palette.sidebar : (dark ? "#1b1b1a" : "#f3f2ee")
    readonly property color surface: art_active ? palette.surface : (dark ? "#2a2a28" : "#ffffff")
    readonly property color raised: art_active ? palette.raised : (dark ? "#31312f" : "#ffffff")
    readonly property color success: art_active ? palette.success : (dark ? "#7ec598" : "#2f7a4c")
    readonly property color success_wash: art_active ? palette.success_wash
                                                     : (dark ? "#203c34" : "#edf8f0")
    readonly property color chrome_hover: art_active ? palette.chrome_hover : surface
    readonly property color trim: art_active ? palette.trim : accent
    // Packs do not change these; under a pack they take the dark values.
    readonly property color danger: dark ? "#ef8b7f" : "#b4372b"
    readonly property color danger_wash: dark ? "#402c39" : "#fef2f2"
    readonly property color warning: dark ? "#e2b464" : "#a2641a"
    readonly property color warning_wash: dark ? "#3b3428" : "#fff7e5"
    readonly property color text: ink
    readonly property color text_secondary: secondary
    readonly property color strong: art_active ? trim : primary
    readonly property color on_primary: art_active ? ink : "#ffffff"

    // Brushes: vertical gradients from the top (position 0) to the bottom
    // (position 1); a solid brush is a gradient whose two stops agree.
    readonly property Gradient canvas_fill: Gradient {
        GradientStop { position: 0; color: theme.canvas }
        GradientStop { position: 1; color: theme.art_active ? theme.palette.canvas_bottom : theme.canvas }
    }
    readonly property Gradient sidebar_fill: Gradient {
        GradientStop { position: 0; color: theme.sidebar }
        GradientStop { position: 1; color: theme.art_active ? theme.palette.sidebar_bottom : theme.sidebar }
    }
    readonly property Gradient panel_fill: Gradient {
        GradientStop { position: 0; color: theme.art_active ? theme.palette.panel_top : theme.surface }
        GradientStop { position: 1; color: theme.art_active ? theme.palette.panel_bottom : theme.surface }
    }
    readonly property Gradient primary_gradient: Gradient {
        GradientStop { position: 0; color: theme.primary }
        GradientStop { position: 1; color: theme.palette.primary_bottom }
    }
    readonly property Gradient primary_fill: Gradient {
        GradientStop { position: 0; color: theme.primary }
        GradientStop { position: 1; color: theme.art_active ? theme.palette.primary_bottom : theme.primary }
    }
    readonly property Gradient highlight_fill: Gradient {
        GradientStop { position: 0; color: theme.art_active ? theme.primary : theme.inset }
        GradientStop { position: 1; color: theme.art_active ? theme.palette.primary_bottom : theme.inset }
    }

    // Sizes (logical pixels) that follow the text scale.
    readonly property real font_size: text_scale * 15
    readonly property real font_size_small: text_scale * 13
    readonly property real font_size_large: text_scale * 16
    readonly property real control_height: Math.max(36, text_scale * 15 * 1.5 + 10)

    // The colour of a status tone: 1 good, 2 attention (amber), 3 bad (red),
    // anything else muted. Tones are numbers; equal within 0.000001.
    function status_tone_color(tone) {
        if (Math.abs(tone - 1) < 0.000001)
            return success
        if (Math.abs(tone - 2) < 0.000001)
            return warning
        if (Math.abs(tone - 3) < 0.000001)
            return danger
        return muted
    }
}
