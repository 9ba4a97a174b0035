import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The window's own title bar (the window has no system frame): the
// test-notification button, the wordmark, the sidebar toggle, the drag area
// and the minimize, maximize/restore and close buttons.
BrushBox {
    id: bar

    required property var host

    readonly property real window_width: host.width
    readonly property bool notification_enabled: !AppState.window_flag && AppState.dialog_kind === 0
                                                 && !AppState.notice_blocking
    readonly property bool filling_screen: host.window_filling_screen

    x: 0
    y: 0
    width: window_width
    height: 44
    top_color: Theme.sidebar
    bottom_color: Theme.art_active ? Theme.palette.sidebar_bottom : Theme.sidebar
    animated: false

    // Art mode: a trim line along the bottom and the pack's small picture.
    Loader {
        active: Theme.art_active
        x: 0
        y: 43
        width: bar.window_width
        height: 1
        sourceComponent: Rectangle { color: Theme.trim }
    }
    Loader {
        active: Theme.art_active && bar.window_width >= 700
        x: 219
        y: 0
        width: 110
        height: 40
        sourceComponent: ArtImage {
            image: Theme.art_sprig
            fit: "contain"
            Accessible.role: Accessible.Graphic
        }
    }

    // ---- drag area: moves the window; a double click maximizes ------------
    MouseArea {
        id: drag_area
        x: 216
        y: 5
        width: Math.max(bar.window_width - 352, 0)
        height: 34
        property point pressed_at
        property bool moving: false
        onPressed: mouse => {
            pressed_at = Qt.point(mouse.x, mouse.y)
            moving = false
        }
        onPositionChanged: mouse => {
            if (!pressed || moving)
                return
            if (Math.abs(mouse.x - pressed_at.x) + Math.abs(mouse.y - pressed_at.y) >= 3) {
                moving = true
                bar.host.startSystemMove()
            }
        }
        onDoubleClicked: bar.host.toggle_maximize()

        ElementTagLoader {
            target: drag_area
            element_id: "window-drag"
        }
    }

    // ---- the test-notification button ---------------------------------------
    Rectangle {
        id: notification_button
        x: 10
        y: 5
        width: 34
        height: 34
        radius: 6
        border.width: 1
        color: notification_touch.pressed ? (Theme.art_active ? Theme.primary : Theme.accent_wash)
             : notification_touch.containsMouse ? (Theme.art_active ? Theme.chrome_hover : Theme.inset)
             : "transparent"
        border.color: bar.notification_enabled && bar.host.notification_focus_visible
                      && notification_focus.activeFocus
                      ? (Theme.art_active ? Theme.ink : Theme.accent) : "transparent"
        Behavior on color {
            enabled: Motion.animations_active
            ColorAnimation { duration: 100 }
        }
        Behavior on border.color {
            enabled: Motion.animations_active
            ColorAnimation { duration: 100 }
        }

        Accessible.role: Accessible.Button
        Accessible.name: qsTr("测试系统通知", "Send a test notification")
        Accessible.onPressAction: {
            if (bar.notification_enabled)
                Bridge.action(3, "", "")
        }

        ElementTagLoader {
            target: notification_button
            element_id: "notification-icon"
        }
        ArtImage {
            x: 6
            y: 6
            width: 22
            height: 22
            image: Theme.art_active ? Theme.art_cat : undefined
            source: Theme.art_active ? "" : "qrc:/qt/qml/Vantrell/MainWindow/assets/vantrell.png"
            tint: Theme.art_active ? undefined : Theme.accent
            Behavior on tint {
                enabled: Motion.animations_active && !Theme.art_active
                ColorAnimation { duration: 200 }
            }
            Accessible.role: Accessible.Graphic
        }
        FocusArea {
            id: notification_focus
            anchors.fill: parent
            enabled: bar.notification_enabled
            onKeyboard_focusChanged: bar.host.notification_focus_visible = keyboard_focus
            onActivated: Bridge.action(3, "", "")
        }
        MouseArea {
            id: notification_touch
            anchors.fill: parent
            enabled: bar.notification_enabled
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                notification_focus.take_pointer_focus()
                Bridge.action(3, "", "")
            }
        }
    }

    BrandMark {
        x: 48
        y: Theme.art_active ? 8 : 12
        width: 124
        height: Theme.art_active ? 28 : 20
    }

    // ---- the sidebar toggle ---------------------------------------------------
    CompactButton {
        id: sidebar_toggle
        x: 180
        y: 6
        width: 32
        height: 32
        visible: bar.window_width >= 880
        opacity: bar.window_width >= 880 ? 1.0 : 0.5
        text: bar.host.sidebar_collapsed_by_user ? qsTr("展开侧栏", "Expand sidebar")
                                                 : qsTr("收起侧栏", "Collapse sidebar")
        label_visible: false
        element_id: "sidebar-toggle"
        enabled: bar.window_width >= 880 && !FocusRequest.modal_open() && !FocusRequest.notice_blocking()
        background: pressed ? (Theme.art_active ? Theme.primary : Theme.accent_wash)
                  : hovered ? (Theme.art_active ? Theme.chrome_hover : Theme.inset)
                  : (Theme.art_active ? "transparent" : Theme.surface)
        background_bottom: pressed && Theme.art_active ? Theme.palette.primary_bottom : background
        border_color: focus_ring ? Theme.ink : pressed ? Theme.accent
                    : (Theme.art_active ? "transparent" : Theme.line)
        onClicked: bar.host.toggle_sidebar()

        PathIcon {
            x: 7
            y: 7
            width: 18
            height: 18
            path: "M6 4H18A3 3 0 0 1 21 7V17A3 3 0 0 1 18 20H6A3 3 0 0 1 3 17V7A3 3 0 0 1 6 4ZM9 4v16"
            stroke_color: Theme.secondary
        }
        PathIcon {
            x: 7
            y: 7 + sidebar_toggle.press_offset
            width: 18
            height: 18
            path: bar.host.sidebar_collapsed_by_user ? "M13 8L17 12L13 16" : "M17 8L13 12L17 16"
            stroke_color: Theme.secondary
        }
    }

    // ---- minimize, maximize / restore, close -------------------------------
    Row {
        x: bar.window_width - 132
        y: 6
        width: 124
        height: 32
        spacing: 2

        WindowButton {
            text: qsTr("最小化", "Minimize")
            element_id: "window-minimize"
            icon_path: "M2 8H14"
            onClicked: bar.host.minimize_requested()
        }
        WindowButton {
            text: bar.filling_screen ? qsTr("还原窗口", "Restore window") : qsTr("最大化", "Maximize")
            element_id: "window-maximize"
            icon_path: bar.filling_screen ? "M5 3V1H15V11H13M1 5H11V15H1Z" : "M2 2H14V14H2Z"
            onClicked: bar.host.toggle_maximize()
        }
        WindowButton {
            text: qsTr("关闭窗口", "Close window")
            element_id: "window-close"
            icon_path: "M3 3L13 13M13 3L3 13"
            onClicked: bar.host.close()
        }
    }
}
