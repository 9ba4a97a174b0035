import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The card of the desktop program's current notice. The main window places
// it (a toast 24 above the bottom edge, or centred over a dimmed window for
// a blocking notice), fades it and keeps its last text while it fades out;
// this is the card itself.
//
// An ordinary notice is a toast in inverted colours that a click dismisses.
// An actionable notice is a surface card with a warning header, its message
// (a click on the message dismisses it, a click elsewhere does nothing), the
// action row and the five-second countdown bar. Dismissing only asks the
// desktop program (dismiss_notice, 2); the card goes when it sends an empty
// notice. A long message scrolls inside the card and starts at its top
// whenever the text changes.
Item {
    id: notice_layer

    required property var host

    readonly property bool actionable: AppState.notice_blocks
    readonly property bool modal: AppState.notice_blocking
    readonly property string display_text: host.notice_text_latched
    readonly property real padding_v: modal ? 16 : 12
    readonly property real content_width: Math.max(0, width - 32)
    readonly property real message_height: message.implicitHeight
    readonly property real message_cap: Math.max(48, modal ? 0.8 * host.height - 120 : 0.4 * host.height - 80)
    readonly property real visible_height: Math.min(message_height, message_cap)
    readonly property real min_scroll_y: Math.min(0, visible_height - Math.max(visible_height, message_height))
    readonly property real card_radius: modal ? 18 : 14
    readonly property real preferred_height: {
        let total = 2 * padding_v + visible_height
        if (actionable)
            total += header_loader.height + 8 + 8 + actions_loader.height + 8 + 3
        return total
    }

    // A click on the card: dismisses an ordinary notice; an actionable one
    // is dismissed only through its message or its buttons.
    function dismiss() {
        if (!actionable)
            Bridge.action(2, "", "")
    }

    implicitHeight: preferred_height

    onDisplay_textChanged: message_view.contentY = 0
    onMin_scroll_yChanged: message_view.contentY = Math.min(-min_scroll_y, Math.max(message_view.contentY, 0))

    DropShadow {
        x: -margin
        y: -margin
        width: notice_layer.width + 2 * margin
        height: notice_layer.height + 2 * margin
        radius: notice_layer.card_radius
        blur: 20
        offset_y: 4
        color: "#30000000"
    }

    BrushBox {
        id: card
        objectName: "notice_card"
        anchors.fill: parent
        radius: notice_layer.card_radius
        border.width: 1
        border.color: Theme.line
        top_color: notice_layer.actionable ? Theme.surface : Theme.ink
        animated: Motion.animate
        duration: 200
        Behavior on border.color {
            enabled: Motion.animate
            ColorAnimation { duration: 200 }
        }

        Loader {
            active: Theme.art_active && notice_layer.preferred_height >= 40
            x: 3
            y: 3
            width: card.width - 6
            height: card.height - 6
            sourceComponent: SubtleOutline { radius: notice_layer.modal ? 15 : 11 }
        }

        MouseArea {
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: notice_layer.dismiss()
        }

        Loader {
            id: header_loader
            x: 16
            y: notice_layer.padding_v
            width: notice_layer.content_width
            active: notice_layer.actionable
            visible: active
            height: active && item ? item.implicitHeight : 0
            sourceComponent: NoticeActionHeader {}
        }

        Flickable {
            id: message_view
            x: 16
            y: notice_layer.padding_v + (notice_layer.actionable ? header_loader.height + 8 : 0)
            width: notice_layer.content_width
            height: notice_layer.visible_height
            contentWidth: notice_layer.content_width
            contentHeight: Math.max(notice_layer.visible_height, notice_layer.message_height)
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: notice_layer.message_height > notice_layer.visible_height
            clip: true

            Item {
                id: message_block
                width: notice_layer.content_width
                height: notice_layer.message_height
                Accessible.role: Accessible.StaticText
                Accessible.name: notice_layer.display_text

                ElementTagLoader {
                    target: message_block
                    element_id: "notice-message"
                }

                InkText {
                    id: message
                    objectName: "notice_message"
                    width: notice_layer.content_width
                    text: notice_layer.display_text
                    font_size: Theme.text_scale * (notice_layer.modal ? 15 : 13)
                    color: notice_layer.actionable ? Theme.ink : Theme.canvas
                }

                // A click on the message dismisses the notice, also an
                // actionable one; a drag scrolls a long message instead.
                MouseArea {
                    objectName: "notice_dismiss_target"
                    anchors.fill: message
                    cursorShape: Qt.PointingHandCursor
                    onClicked: notice_layer.actionable ? Bridge.action(2, "", "") : notice_layer.dismiss()
                    Accessible.role: notice_layer.actionable ? Accessible.Button : Accessible.NoRole
                    Accessible.name: notice_layer.actionable ? qsTr("关闭提示", "Dismiss notification") : ""
                    Accessible.onPressAction: if (notice_layer.actionable) Bridge.action(2, "", "")
                }
            }
        }

        Loader {
            id: actions_loader
            x: 16
            y: message_view.y + notice_layer.visible_height + 8
            width: notice_layer.content_width
            active: notice_layer.actionable
            visible: active
            height: active && item ? item.implicitHeight : 0
            sourceComponent: NoticeActions { notice_text: notice_layer.display_text }
        }

        Loader {
            x: 16
            y: actions_loader.y + actions_loader.height + 8
            width: notice_layer.content_width
            height: 3
            active: notice_layer.actionable
            visible: active
            sourceComponent: NoticeCountdownBar {}
        }
    }
}
