import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// One entry of the side navigation: the page's icon and title in a rounded
// button, the selected page filled (it turns selected when the host reports
// the page, not on the click), the live connection count on the
// connections entry, the "Tools" caption above network diagnostics, and a
// star on the selected entry in art mode. A click, Return or Space opens
// the page. Collapsed, only the centred icon remains.
Column {
    id: entry

    required property var host
    required property int page
    property int row: 0

    readonly property bool collapsed: host.sidebar_collapsed
    readonly property real sidebar_width: host.sidebar_width
    readonly property bool selected: AppState.current_page === page
    readonly property string title: page >= 0 && page < host.nav_titles.length ? host.nav_titles[page] : ""
    readonly property string badge: page === 3 ? AppState.connection_count_text : ""
    readonly property real row_height: Math.max(36, 15 * Theme.text_scale * 1.5 + 10)
    readonly property real entry_width: sidebar_width - 20
    readonly property bool interactive: !FocusRequest.modal_open() && !FocusRequest.notice_blocking()
    readonly property real badge_width: badge_text.implicitWidth
    readonly property bool hovered: touch.containsMouse

    function open() {
        host.main_window_open_page(page)
    }
    function activate() {
        if (interactive)
            open()
    }

    x: 10
    width: entry_width
    spacing: 4

    SecondaryText {
        visible: entry.page === 6 && !entry.collapsed
        width: Math.max(0, entry.sidebar_width - 20)
        height: visible ? 24 : 0
        text: qsTr("工具", "Tools")
        color: Theme.secondary
        font_size: Theme.text_scale * 12
        animate_color: false
        // In line with the entries' icons.
        leftPadding: 12
    }

    BrushBox {
        id: body
        width: entry.entry_width
        height: entry.row_height
        radius: 8
        border.width: 1
        top_color: entry.selected ? (Theme.art_active ? Theme.primary : Theme.accent_wash)
                 : entry.hovered ? Theme.chrome_hover : "transparent"
        bottom_color: entry.selected && Theme.art_active ? Theme.palette.primary_bottom : top_color
        border.color: focus_area.keyboard_focus && focus_area.activeFocus ? Theme.accent
                    : Theme.art_active && entry.selected ? Theme.trim : "transparent"

        Accessible.role: Accessible.Button
        Accessible.name: entry.title
        Accessible.onPressAction: entry.activate()

        ElementTagLoader {
            target: body
            element_id: "nav:" + entry.title
        }

        PathIcon {
            x: entry.collapsed ? (entry.sidebar_width - 38) / 2 : 12
            y: (entry.row_height - 18) / 2
            width: 18
            height: 18
            path: entry.page >= 0 && entry.page < entry.host.nav_icons.length ? entry.host.nav_icons[entry.page] : ""
            stroke_color: Theme.secondary
            Behavior on stroke_color {
                enabled: Motion.animations_active
                ColorAnimation { duration: 160 }
            }
            Accessible.role: Accessible.Graphic
        }

        BodyText {
            visible: !entry.collapsed
            x: 40
            y: 0
            height: entry.row_height
            width: Math.max(0, entry.sidebar_width - 68
                            - (entry.badge !== "" ? entry.badge_width + 8
                               : Theme.art_active && entry.selected ? 16 : 0))
            text: entry.title
            color: Theme.ink
            font_weight: entry.selected ? 600 : 400
            animate_color: false
        }

        Loader {
            active: Theme.art_active && entry.selected && !entry.collapsed && entry.badge === ""
            x: entry.entry_width - 22
            y: (entry.row_height - 12) / 2
            sourceComponent: StarMark {}
        }

        SecondaryText {
            id: badge_text
            visible: !entry.collapsed && entry.badge !== ""
            x: entry.entry_width - width - 8
            y: 0
            width: implicitWidth
            height: entry.row_height
            text: entry.badge
            color: Theme.secondary
            animate_color: false
        }

        FocusArea {
            id: focus_area
            anchors.fill: parent
            enabled: entry.interactive
            onActivated: entry.open()
        }
        MouseArea {
            id: touch
            anchors.fill: parent
            enabled: entry.interactive
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                focus_area.take_pointer_focus()
                entry.open()
            }
        }
    }
}
