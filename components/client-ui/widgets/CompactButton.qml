import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The small push button: a rounded body (radius 8, border 1) with a label
// (13 x text scale) and an optional icon, pressed and selected shown in the
// accent wash with an accent border, hover in the inset colour, and an ink
// focus ring only after keyboard use. `clicked` fires on a pointer click,
// Return or Space; the instance gives its size, texts and action.
//
// `variant` picks the colours of the rest state: "plain" (transparent),
// "outlined" (surface with a line border) or "primary" (the primary fill).
// Instances may bind `background` and `border_color` themselves.
Item {
    id: button

    property string text: ""
    property bool label_visible: true
    property bool selected: false
    property string element_id: ""
    property string variant: "plain"
    property color label_color: variant === "primary" ? Theme.on_primary : Theme.ink
    property real label_size: Theme.text_scale * 13
    property int label_weight: 400
    // The switch of the button's transitions (users on the dialogs' rule
    // pass Motion.animate).
    property bool animated: Motion.animations_active
    property alias keyboard_focus: focus_area.keyboard_focus
    readonly property bool pressed: enabled && touch.pressed
    readonly property bool hovered: enabled && touch.containsMouse
    readonly property bool focus_ring: enabled && focus_area.keyboard_focus && focus_area.activeFocus
    // The icon child, placed by the instance inside the body.
    default property alias content: body.data

    // Colours of the body (first rule that holds wins).
    property color background: {
        if (variant === "primary")
            return pressed ? Qt.darker(Theme.primary, 1.15) : Theme.primary
        if (pressed || selected)
            return Theme.accent_wash
        if (hovered)
            return Theme.inset
        return variant === "outlined" ? Theme.surface : "transparent"
    }
    // The bottom colour of a primary body (the pack's primary gradient).
    property color background_bottom: variant === "primary" && !pressed && Theme.art_active
                                      ? Theme.palette.primary_bottom : background
    property color border_color: {
        if (focus_ring)
            return Theme.ink
        if (variant === "primary")
            return Theme.art_active ? Theme.trim : Theme.primary
        if (pressed || selected)
            return Theme.accent
        return variant === "outlined" ? Theme.line : "transparent"
    }
    property real press_offset: pressed ? 1 : 0
    Behavior on press_offset {
        enabled: button.animated
        NumberAnimation { duration: 100; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
    }
    Behavior on opacity {
        enabled: button.animated
        NumberAnimation { duration: 100 }
    }

    signal clicked()

    // Moves the keyboard focus here as Tab would (the focus ring shows).
    function take_keyboard_focus() {
        focus_area.forceActiveFocus(Qt.TabFocusReason)
    }

    function activate() {
        if (enabled)
            clicked()
    }

    // The label's natural width, for the instances' size rules.
    readonly property real text_width: label.implicitWidth

    implicitWidth: Math.max(42, label.implicitWidth + 16)
    implicitHeight: Math.max(28, Theme.text_scale * 13 * 1.5 + 8)

    Accessible.role: Accessible.Button
    Accessible.name: text
    Accessible.focusable: true

    BrushBox {
        id: body
        anchors.fill: parent
        radius: 8
        border.width: 1
        border.color: button.border_color
        top_color: button.background
        bottom_color: button.background_bottom
        animated: button.animated
        duration: 100
        Behavior on border.color {
            enabled: button.animated
            ColorAnimation { duration: 100 }
        }
    }

    BodyText {
        id: label
        visible: button.label_visible
        x: 0
        y: button.press_offset
        width: button.width
        height: button.height
        text: button.text
        color: button.label_color
        font_size: button.label_size
        font_weight: button.label_weight
        horizontalAlignment: Text.AlignHCenter
        Accessible.ignored: true
    }

    FocusArea {
        id: focus_area
        anchors.fill: parent
        enabled: button.enabled
        onActivated: button.activate()
    }

    MouseArea {
        id: touch
        anchors.fill: parent
        enabled: button.enabled
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            focus_area.take_pointer_focus()
            button.activate()
        }
    }

    ElementTagLoader {
        target: button
        element_id: button.element_id
    }
}
