import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The content area right of the sidebar: a panel whose top-left corner is
// rounded (square in art mode) holding the page header, the notices of the
// main window and the page host, in one column 12 apart with 8 below.
Item {
    id: area

    required property var host

    readonly property real content_height: host.height - 44
    readonly property real slot_width: host.content_width - 48
    // The page host takes what the header and the notices leave.
    readonly property real page_height: Math.max(0, content_height - 8 - column.fixed_height)
    readonly property bool rounded: !Theme.art_active

    x: host.sidebar_width
    y: 44
    width: host.content_width
    height: content_height

    // The panel: one rounded rectangle, with its other three corners squared
    // by plain patches (only the top-left corner is rounded).
    BrushBox {
        id: panel
        anchors.fill: parent
        radius: area.rounded ? 14 : 0
        top_color: Theme.canvas
        bottom_color: Theme.art_active ? Theme.palette.canvas_bottom : Theme.canvas
        duration: 200
    }
    Rectangle {
        visible: area.rounded
        x: area.width / 2
        y: 0
        width: area.width / 2
        height: area.height
        color: panel.shown_top
    }
    Rectangle {
        visible: area.rounded
        x: 0
        y: area.height / 2
        width: area.width
        height: area.height / 2
        color: panel.shown_top
    }

    // Art mode on the proxies page: the pack's landscape along the bottom.
    Loader {
        active: Theme.art_active && AppState.current_page === 1
        x: 0
        width: area.width
        height: Math.min(area.content_height / 3, 180)
        y: area.content_height - height
        sourceComponent: LandscapeBanner {}
    }

    Column {
        id: column
        width: area.width
        spacing: 12

        // The height of everything above the page host, spacing included.
        readonly property real fixed_height: {
            let total = header.height
            for (const cell of [banner_cell, lock_cell, tun_cell, update_cell])
                if (cell.visible)
                    total += 12 + cell.height
            return total + 12
        }

        PageHeader {
            id: header
            host: area.host
        }

        NoticeCell {
            id: banner_cell
            width: area.width
            active: AppState.lock_notice_count === 3
            card: ProtectionBanner {
                width: area.slot_width
                bar_width: area.slot_width
                level: AppState.lock_notice_count
                message: AppState.lock_notice_text
                enabled: AppState.dialog_kind === 0 && !AppState.notice_blocking
                onClicked: area.host.main_window_open_page(8)
            }
        }
        NoticeCell {
            id: lock_cell
            width: area.width
            active: AppState.protection_on || AppState.protection_pending
            card: ProtectionLockNotice { width: area.slot_width }
        }
        NoticeCell {
            id: tun_cell
            width: area.width
            active: AppState.update_notice_text !== ""
            card: TunRouteWarningCard { width: area.slot_width }
        }
        NoticeCell {
            id: update_cell
            width: area.width
            active: AppState.update_locked
                    || (AppState.window_flag_b && !AppState.protection_on && !AppState.protection_pending)
            card: UpdateCard { width: area.slot_width }
        }

        // The page host: one page at a time (with the YAML document view or
        // the theme manager over it), clipped to its slot.
        Item {
            id: page_host
            objectName: "page_host"
            x: 24
            width: area.slot_width
            height: area.page_height
            clip: true

            ElementTagLoader {
                target: page_host
                element_id: "content"
            }

            PageSlot { host: area.host; page: 0 }
            PageSlot { host: area.host; page: 1 }
            PageSlot { host: area.host; page: 2; needs_closed_document: true }
            PageSlot { host: area.host; page: 3 }
            PageSlot { host: area.host; page: 4; needs_closed_document: true }
            Loader {
                anchors.fill: parent
                active: YamlDocument.view_mode > 0 && area.host.yaml_document_view !== null
                sourceComponent: area.host.yaml_document_view
            }
            PageSlot { host: area.host; page: 5 }
            PageSlot { host: area.host; page: 6 }
            PageSlot { host: area.host; page: 7 }
            PageSlot { host: area.host; page: 8 }
            PageSlot { host: area.host; page: 9 }
            Loader {
                anchors.fill: parent
                active: AppState.current_page === 9 && area.host.theme_manager_open
                        && area.host.theme_manager !== null
                sourceComponent: area.host.theme_manager
            }
        }
    }
}
