import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// A square icon button of the home network card's header (privacy and
// re-check): fill and border by state, an ink focus ring only after
// keyboard use, Return or Space like a click, and an optional sweeping
// progress strip along its bottom edge.
Item {
    id: button

    property string icon_path: ""
    property color icon_colour: Theme.secondary
    property bool toggled: false
    property bool interactive: true
    property bool busy_strip: false
    property string element_id: ""
    property string label: ""
    readonly property bool pressed: interactive && touch.pressed

    signal activated()

    width: Theme.control_height
    height: Theme.control_height
    Behavior on opacity {
        enabled: Motion.animations_active
        NumberAnimation { duration: 100 }
    }

    Accessible.role: Accessible.Button
    Accessible.name: label
    Accessible.onPressAction: {
        if (button.interactive)
            button.activated()
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        border.width: 1
        color: button.toggled || button.pressed ? Theme.accent_wash
             : button.interactive && touch.containsMouse ? Theme.inset : "transparent"
        border.color: button.interactive && focus_area.keyboard_focus && focus_area.activeFocus ? Theme.ink
                    : button.toggled || button.pressed ? Theme.accent : "transparent"
        Behavior on color {
            enabled: Motion.animations_active
            ColorAnimation { duration: 100 }
        }
        Behavior on border.color {
            enabled: Motion.animations_active
            ColorAnimation { duration: 100 }
        }
    }
    PathIcon {
        x: (button.width - 20) / 2
        y: (button.height - 20) / 2
        width: 20
        height: 20
        path: button.icon_path
        stroke_color: button.icon_colour
    }
    Loader {
        active: button.busy_strip
        y: button.height - 3
        width: button.width
        height: 3
        sourceComponent: Item {
            clip: true
            Rectangle {
                id: segment
                readonly property real g: button.width * 0.25
                property real phase: 0
                width: g
                height: 3
                color: Theme.accent
                x: Motion.animations_active ? (button.width + g) * phase - g : button.width * 0.375
                NumberAnimation on phase {
                    running: Motion.animations_active
                    from: 0
                    to: 1
                    duration: 1400
                    loops: Animation.Infinite
                }
            }
        }
    }
    FocusArea {
        id: focus_area
        anchors.fill: parent
        enabled: button.interactive
        onActivated: button.activated()
    }
    MouseArea {
        id: touch
        anchors.fill: parent
        enabled: button.interactive
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            focus_area.take_pointer_focus()
            button.activated()
        }
    }
    ElementTagLoader {
        target: button
        element_id: button.element_id
    }
}
