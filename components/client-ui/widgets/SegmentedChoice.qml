import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// A row of equal-width options inside one rounded track, one drawn as
// selected. The widget only shows the options and reports a pick through
// `selected(index)`; it never moves the highlight itself, the user's
// binding of `selected_index` does (for the home page's mode switches it
// follows the host's snapshot).
Rectangle {
    id: track

    property var options: []
    property int selected_index: 0
    property real track_width: 220
    readonly property int option_count: options ? options.length : 0
    readonly property real segment_width: Math.max(0, (track_width - 6 - 2 * Math.max(0, option_count - 1))
                                                      / Math.max(1, option_count))
    readonly property real option_height: Theme.control_height - 6

    signal selected(int index)

    width: track_width
    implicitWidth: option_count * segment_width + 2 * Math.max(0, option_count - 1) + 6
    implicitHeight: option_height + 6
    height: implicitHeight
    radius: 8
    color: Theme.inset

    Row {
        x: 3
        y: 3
        spacing: 2

        Repeater {
            model: track.options

            Item {
                id: option

                required property var modelData
                required property int index
                readonly property string label: modelData
                readonly property string element_id: "button:" + label
                readonly property bool interactive: track.enabled && !FocusRequest.modal_open()
                                                    && !FocusRequest.notice_blocking()
                readonly property bool is_selected: track.selected_index === index
                readonly property bool pressed: interactive && touch.pressed

                width: track.segment_width
                height: track.option_height
                opacity: track.enabled ? 1.0 : 0.5
                Behavior on opacity {
                    enabled: Motion.animations_active
                    NumberAnimation { duration: 100 }
                }

                Accessible.role: Accessible.Button
                Accessible.name: label
                Accessible.onPressAction: {
                    if (option.interactive)
                        track.selected(option.index)
                }

                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    border.width: 1
                    color: option.is_selected || option.pressed ? Theme.accent_wash
                         : option.interactive && touch.containsMouse ? Theme.inset
                         : "transparent"
                    border.color: option.interactive && focus_area.keyboard_focus && focus_area.activeFocus
                                  ? Theme.ink
                                  : option.is_selected || option.pressed ? Theme.accent : "transparent"
                    Behavior on color {
                        enabled: Motion.animations_active
                        ColorAnimation { duration: 100 }
                    }
                    Behavior on border.color {
                        enabled: Motion.animations_active
                        ColorAnimation { duration: 100 }
                    }
                }

                BodyText {
                    property real press_offset: option.pressed ? 1 : 0
                    Behavior on press_offset {
                        enabled: Motion.animations_active
                        NumberAnimation { duration: 100; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                    }
                    x: 0
                    y: press_offset
                    width: option.width
                    height: option.height
                    text: option.label
                    color: option.is_selected ? Theme.accent : Theme.ink
                    font_size: Theme.text_scale * 13
                    horizontalAlignment: Text.AlignHCenter
                    Accessible.ignored: true
                }

                FocusArea {
                    id: focus_area
                    anchors.fill: parent
                    enabled: option.interactive
                    onActivated: track.selected(option.index)
                }

                MouseArea {
                    id: touch
                    anchors.fill: parent
                    enabled: option.interactive
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        focus_area.take_pointer_focus()
                        track.selected(option.index)
                    }
                }

                ElementTagLoader {
                    target: option
                    element_id: option.element_id
                }
            }
        }
    }
}
