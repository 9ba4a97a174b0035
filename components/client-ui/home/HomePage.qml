import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The home page: the proxy at a glance in four cards in one scrolling
// column: connection status with the power button, the node and the two
// mode switches; live traffic; the network card; up to three live
// connections. Everything comes from the globals and every action leaves
// through Bridge; the only state that outlives the page is its scroll
// position (AppState.scroll_offset_2).
Item {
    id: page

    readonly property real slot_width: width
    readonly property real card_width: Math.max(slot_width - 8, 0)
    readonly property bool large_text: Theme.text_scale > 1.25
    readonly property real switch_width: large_text ? slot_width - 28 : (slot_width - 36) / 2

    // The core runs (the field the main window also reads as "core runs").
    readonly property bool core_running: AppState.proxy_enabled
    readonly property bool proxy_on: core_running && AppState.proxy_mode_index !== 2
    readonly property bool no_dialog: AppState.dialog_kind === 0 && !AppState.notice_blocking
    readonly property string count_text: core_running ? AppState.connection_count_text : "0"
    readonly property string connections_count_label: qsTr("{} 条 ›", "{} ›").replace("{}", count_text)
    readonly property int shown_rows: core_running ? Math.min(AppState.connections.count, 3) : 0

    function open_connections() {
        Bridge.action(0, "3", "")
    }
    function open_connections_from_row(connection_id) {
        open_connections()
    }
    function open_proxies() {
        Bridge.action(0, "1", "")
    }

    AnimatedBox {
        id: entrance
        anchors.fill: parent

        Item {
            id: page_clip
            width: page.width
            height: page.height
            clip: true

            Flickable {
                id: scroll_area
                objectName: "home_scroll_area"
                y: entrance.shown ? 0 : 6
                Behavior on y {
                    enabled: Motion.animations_active && entrance.shown
                    NumberAnimation { duration: 200; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                }
                width: page.width
                height: page.height
                contentWidth: width
                contentHeight: Math.max(height, card_column.height)
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick

                // The position lives in AppState (0 at the top, negative
                // when scrolled), so a new page opens where the last one was
                // left; it never leaves the scrollable range.
                readonly property real lowest_offset: Math.min(height - contentHeight, 0)
                function clamp_offset() {
                    const kept = Math.max(lowest_offset, Math.min(AppState.scroll_offset_2, 0))
                    if (kept !== AppState.scroll_offset_2)
                        AppState.scroll_offset_2 = kept
                }
                contentY: -AppState.scroll_offset_2
                onContentYChanged: {
                    if (-contentY !== AppState.scroll_offset_2)
                        AppState.scroll_offset_2 = -contentY
                }
                onLowest_offsetChanged: clamp_offset()
                // A position out of range (stored by an older page or set
                // from outside) is pulled back once the change has settled.
                readonly property real stored_offset: AppState.scroll_offset_2
                onStored_offsetChanged: {
                    if (stored_offset > 0 || stored_offset < lowest_offset)
                        Qt.callLater(clamp_offset)
                }

                Timer {
                    interval: 1
                    repeat: true
                    running: scroll_area.height > 0 && !done
                    property bool done: false
                    onTriggered: {
                        done = true
                        scroll_area.clamp_offset()
                    }
                }

                Column {
                    id: card_column
                    y: 8
                    width: page.slot_width
                    height: implicitHeight + 8
                    spacing: 12

                    // ---- connection status -------------------------------------
                    Item {
                        id: status_card
                        objectName: "status_card"
                        width: page.card_width
                        height: status_content.height

                        CardFrame {
                            anchors.fill: parent
                            radius: 18
                            border_colour: Theme.art_active ? Theme.trim : Theme.line
                            shadow_blur: 16
                            shadow_offset: 5
                        }
                        Item {
                            id: status_card_clip
                            width: page.card_width
                            height: status_content.height
                            clip: Theme.art_active

                            Loader {
                                active: Theme.art_active && status_content.height >= 40
                                x: 3
                                y: 3
                                width: Math.max(page.card_width - 6, 0)
                                height: status_content.height - 6
                                sourceComponent: SubtleOutline { radius: 15 }
                            }

                            Column {
                                id: status_content
                                width: page.card_width

                                HomeStatusBody {
                                    id: body_row
                                    width: page.card_width
                                    home: page
                                }
                                Loader {
                                    objectName: "status_plain_divider"
                                    active: !Theme.art_active
                                    visible: active
                                    width: page.card_width
                                    height: active ? 1 : 0
                                    sourceComponent: DividerLine {}
                                }
                                Grid {
                                    id: mode_rows
                                    x: 10
                                    topPadding: 10
                                    bottomPadding: 10
                                    columns: page.large_text ? 1 : 2
                                    spacing: 8

                                    SegmentedChoice {
                                        objectName: "routing_mode_switch"
                                        track_width: page.switch_width
                                        options: [qsTr("规则", "Rules"), qsTr("全局", "Global"), qsTr("直连", "Direct")]
                                        selected_index: AppState.run_mode_index
                                        enabled: page.core_running && !AppState.busy
                                                 && !AppState.protection_on && !AppState.protection_pending
                                        onSelected: index => Bridge.action(5, String(index), "")
                                    }
                                    SegmentedChoice {
                                        objectName: "proxy_mode_switch"
                                        track_width: page.switch_width
                                        options: [qsTr("系统代理", "System proxy"), "TUN", qsTr("关闭", "Off")]
                                        selected_index: AppState.proxy_mode_index
                                        enabled: page.core_running && !AppState.busy
                                                 && !AppState.protection_on && !AppState.protection_pending
                                        onSelected: index => Bridge.action(6, String(index), "")
                                    }
                                }
                            }
                        }
                    }

                    // ---- traffic ----------------------------------------------
                    Item {
                        id: traffic_card
                        objectName: "traffic_card"
                        width: page.card_width
                        height: traffic_grid.height

                        CardFrame {
                            anchors.fill: parent
                            radius: 12
                            shadow_blur: 6
                            shadow_offset: 1
                        }
                        Loader {
                            active: Theme.art_active && traffic_grid.height >= 40
                            x: 3
                            y: 3
                            width: Math.max(page.card_width - 6, 0)
                            height: traffic_grid.height - 6
                            sourceComponent: SubtleOutline { radius: 9 }
                        }
                        Grid {
                            id: traffic_grid
                            readonly property bool wide: Theme.text_scale * 680 <= page.slot_width
                            readonly property real tile_width: page.card_width / columns
                            columns: wide ? 4 : 2

                            MetricBlock {
                                objectName: "download_tile"
                                width: traffic_grid.tile_width
                                caption: qsTr("↓ 下载速度", "↓ Download")
                                value: page.core_running ? AppState.download_rate_text : "—"
                                detail: qsTr("累计 {}", "Total {}").replace("{}", AppState.download_total_text)
                            }
                            MetricBlock {
                                objectName: "upload_tile"
                                width: traffic_grid.tile_width
                                caption: qsTr("↑ 上传速度", "↑ Upload")
                                value: page.core_running ? AppState.upload_rate_text : "—"
                                detail: qsTr("累计 {}", "Total {}").replace("{}", AppState.upload_total_text)
                            }
                            MetricBlock {
                                objectName: "connections_tile"
                                width: traffic_grid.tile_width
                                caption: qsTr("活跃连接", "Active connections")
                                value: page.count_text
                                detail: qsTr("当前内核连接", "Current core connections")
                            }
                            MetricBlock {
                                objectName: "downloaded_tile"
                                width: traffic_grid.tile_width
                                caption: qsTr("本次下载", "Downloaded")
                                value: AppState.download_total_text
                                detail: "↑ " + AppState.upload_total_text
                            }
                        }
                    }

                    // ---- network ----------------------------------------------
                    HomeNetworkCard {
                        objectName: "network_card"
                        width: page.card_width
                    }

                    // ---- active connections -----------------------------------
                    Item {
                        id: connections_card
                        objectName: "connections_card"
                        width: page.card_width
                        height: connections_column.height + 24

                        CardFrame {
                            anchors.fill: parent
                            radius: 18
                            shadow_blur: 0
                            shadow_offset: 1
                        }
                        Loader {
                            active: Theme.art_active && connections_card.height >= 40
                            x: 3
                            y: 3
                            width: Math.max(page.card_width - 6, 0)
                            height: connections_card.height - 6
                            sourceComponent: SubtleOutline { radius: 15 }
                        }
                        Column {
                            id: connections_column
                            x: 12
                            y: 12
                            width: Math.max(page.card_width - 24, 0)
                            spacing: 8

                            Item {
                                id: connections_header
                                width: parent.width
                                height: Math.max(Theme.control_height, connections_title.implicitHeight)
                                StrongText {
                                    id: connections_title
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.max(0, parent.width - view_all.width - 8)
                                    text: qsTr("活跃连接", "Active connections")
                                    font_size: Theme.font_size_large
                                }
                                CompactButton {
                                    id: view_all
                                    objectName: "connections_view_all"
                                    anchors.right: parent.right
                                    anchors.verticalCenter: parent.verticalCenter
                                    width: Math.max(84, Theme.text_scale * 12 * 6 + 16)
                                    height: Theme.control_height
                                    text: page.connections_count_label
                                    element_id: "button:" + page.connections_count_label
                                    enabled: page.no_dialog && !FocusRequest.modal_open()
                                             && !FocusRequest.notice_blocking()
                                    opacity: enabled ? 1.0 : 0.5
                                    onClicked: page.open_connections()
                                }
                            }
                            DividerLine { width: parent.width }
                            Column {
                                id: connections_list_area
                                objectName: "connections_list_area"
                                width: parent.width

                                Repeater {
                                    model: AppState.connections
                                    Loader {
                                        id: row_slot
                                        required property int index
                                        required property var model
                                        active: index < page.shown_rows
                                        visible: active
                                        sourceComponent: ActiveConnectionRow {
                                            width: connections_list_area.width
                                            host: row_slot.model.host
                                            details: row_slot.model.rule + " · " + row_slot.model.chain
                                            download: row_slot.model.download_total
                                            upload: row_slot.model.upload_total
                                            connection_id: row_slot.model.id
                                            separator: row_slot.index + 1 < page.shown_rows
                                            onOpened: id => page.open_connections_from_row(id)
                                        }
                                    }
                                }
                                Loader {
                                    active: page.shown_rows === 0
                                    visible: active
                                    sourceComponent: InkText {
                                        objectName: "connections_empty_line"
                                        width: connections_list_area.width
                                        color: Theme.secondary
                                        font_size: Theme.text_scale * 12
                                        text: !page.core_running
                                              ? qsTr("启动内核后查看实时连接", "Start the core to view live connections")
                                              : AppState.connection_count_text === "0"
                                                ? qsTr("暂无活跃连接", "No active connections")
                                                : qsTr("{} 条活跃连接，查看完整列表", "{} active connections · View all")
                                                      .replace("{}", AppState.connection_count_text)
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
