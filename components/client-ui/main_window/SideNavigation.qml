import QtQuick
import QtQuick.Shapes
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The left column below the title bar: the power button with the core and
// proxy status, the scrollable page entries (pages 0 to 8) and the footer
// with the settings entry (page 9) and the version. It is 216 wide, or 60
// when collapsed; collapsed, only icons remain.
BrushBox {
    id: sidebar

    required property var host

    readonly property bool collapsed: host.sidebar_collapsed
    readonly property real row_height: Math.max(36, 15 * Theme.text_scale * 1.5 + 10)
    readonly property bool settings_selected: AppState.current_page === 9
    readonly property bool settings_enabled: !FocusRequest.modal_open() && !FocusRequest.notice_blocking()
    readonly property real footer_top: clip_area.height - footer.height - 14

    x: 0
    y: 44
    width: host.sidebar_width
    height: host.height - 44
    top_color: Theme.sidebar
    bottom_color: Theme.art_active ? Theme.palette.sidebar_bottom : Theme.sidebar
    duration: 200

    Item {
        id: clip_area
        anchors.fill: parent
        clip: true

        // Art mode: the pack's landscape low in the sidebar.
        Loader {
            active: Theme.art_active && !sidebar.collapsed
                    && sidebar.host.height >= 735 * Theme.text_scale
            x: 2
            y: sidebar.footer_top - 132
            width: sidebar.width - 4
            height: 124
            sourceComponent: LandscapeBackdrop {}
        }
        // Art mode: a line along the sidebar's right edge.
        Loader {
            active: Theme.art_active
            x: sidebar.width - 1
            y: 0
            width: 1
            height: clip_area.height
            sourceComponent: Rectangle { color: Theme.line }
        }

        // ---- header: the power button and the status text ----------------
        Row {
            id: header
            x: sidebar.collapsed ? 14 : 16
            y: 8
            width: sidebar.width - (sidebar.collapsed ? 28 : 32)
            height: 44
            spacing: 10

            PowerButton {
                active: sidebar.host.proxy_active
                blob_size: 25
                blob_inner: 25
                ring_radius: 10.5
                anchors.verticalCenter: parent.verticalCenter
            }
            Loader {
                active: !sidebar.collapsed
                visible: active
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, header.width - 40)
                sourceComponent: SidebarStatusText {}
            }
        }

        // ---- the page entries ----------------------------------------------
        Flickable {
            id: nav_scroll_area
            objectName: "nav_scroll_area"
            x: 0
            y: 62
            width: sidebar.width
            height: Math.max(sidebar.footer_top - 74, 0)
            contentWidth: width
            contentHeight: Math.max(nav_column.height, height)
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            clip: true

            // The offset lives in AppState (0 at the top, negative when
            // scrolled), so it survives page changes and snapshots.
            readonly property real lowest_offset: Math.min(height - contentHeight, 0)
            function clamp_offset() {
                const kept = Math.max(lowest_offset, Math.min(AppState.scroll_offset_1, 0))
                if (kept !== AppState.scroll_offset_1)
                    AppState.scroll_offset_1 = kept
            }
            contentY: -AppState.scroll_offset_1
            onContentYChanged: {
                if (-contentY !== AppState.scroll_offset_1)
                    AppState.scroll_offset_1 = -contentY
            }
            onLowest_offsetChanged: clamp_offset()

            // Once after start, as soon as the area has a height.
            Timer {
                interval: 1
                repeat: true
                running: nav_scroll_area.height > 0 && !done
                property bool done: false
                onTriggered: {
                    done = true
                    nav_scroll_area.clamp_offset()
                }
            }

            Column {
                id: nav_column
                width: sidebar.width
                spacing: 2
                Repeater {
                    model: sidebar.host.nav_pages
                    delegate: NavEntry {
                        required property int modelData
                        required property int index
                        host: sidebar.host
                        page: modelData
                        row: index
                    }
                }
            }
        }

        // ---- footer: the settings entry and the version -------------------
        Column {
            id: footer
            x: 8
            y: sidebar.footer_top
            width: sidebar.width - 16
            spacing: 8

            Rectangle {
                width: footer.width
                height: 1
                color: Theme.art_active ? Theme.trim : Theme.line
            }

            BrushBox {
                id: settings_entry
                width: sidebar.width - 16
                height: sidebar.row_height
                radius: 8
                border.width: 1
                top_color: sidebar.settings_selected ? (Theme.art_active ? Theme.primary : Theme.accent_wash)
                         : settings_touch.containsMouse ? Theme.chrome_hover : "transparent"
                bottom_color: sidebar.settings_selected && Theme.art_active ? Theme.palette.primary_bottom
                                                                            : top_color
                border.color: sidebar.host.settings_focus_visible && settings_focus.activeFocus ? Theme.accent
                            : Theme.art_active && sidebar.settings_selected ? Theme.trim : "transparent"

                Accessible.role: Accessible.Button
                Accessible.name: sidebar.host.settings_label
                Accessible.onPressAction: {
                    if (sidebar.settings_enabled)
                        sidebar.host.main_window_open_page(9)
                }

                ElementTagLoader {
                    target: settings_entry
                    element_id: "nav:" + sidebar.host.settings_label
                }
                PathIcon {
                    x: sidebar.collapsed ? (settings_entry.width - 18) / 2 : 12
                    y: (settings_entry.height - 18) / 2
                    width: 18
                    height: 18
                    path: sidebar.host.nav_icons[9]
                    stroke_color: Theme.secondary
                    Behavior on stroke_color {
                        enabled: Motion.animations_active
                        ColorAnimation { duration: 160 }
                    }
                    Accessible.role: Accessible.Graphic
                }
                BodyText {
                    visible: !sidebar.collapsed
                    x: 40
                    y: 0
                    height: sidebar.row_height
                    width: Math.max(0, sidebar.width - 64
                                    - (Theme.art_active && sidebar.settings_selected ? 16 : 0))
                    text: sidebar.host.settings_label
                    color: Theme.ink
                    animate_color: false
                    font_weight: sidebar.settings_selected ? 600 : 400
                }
                Loader {
                    active: Theme.art_active && sidebar.settings_selected && !sidebar.collapsed
                    x: sidebar.width - 38
                    y: (sidebar.row_height - 12) / 2
                    sourceComponent: StarMark {}
                }
                FocusArea {
                    id: settings_focus
                    anchors.fill: parent
                    enabled: sidebar.settings_enabled
                    onKeyboard_focusChanged: sidebar.host.settings_focus_visible = keyboard_focus
                    onActivated: sidebar.host.main_window_open_page(9)
                }
                MouseArea {
                    id: settings_touch
                    anchors.fill: parent
                    enabled: sidebar.settings_enabled
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        settings_focus.take_pointer_focus()
                        sidebar.host.main_window_open_page(9)
                    }
                }
            }

            SecondaryText {
                visible: !sidebar.collapsed
                width: Math.max(0, sidebar.width - 16)
                height: visible ? 22 : 0
                text: AppState.app_version_text
                color: Theme.secondary
                font_size: Theme.text_scale * 12
                animate_color: false
                // In line with the settings icon.
                leftPadding: 12
            }
        }
    }
}
