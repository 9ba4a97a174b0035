import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The home page's network card: two panels, "Network information" (with
// the privacy and re-check buttons) and "Service status", each a grid of
// the entries the host sends. The card keeps no data: every value is a
// binding on AppState, every action leaves through Bridge.
Column {
    id: card

    readonly property real scaled_width: width / Theme.text_scale
    readonly property int info_columns: scaled_width >= 900 ? 4 : scaled_width >= 320 ? 2 : 1
    readonly property int status_columns: scaled_width >= 780 ? 4 : scaled_width >= 340 ? 2 : 1
    readonly property bool actions_allowed: !AppState.busy && AppState.dialog_kind === 0
                                            && !AppState.notice_blocking
    readonly property bool privacy_enabled: actions_allowed && !FocusRequest.modal_open()
                                            && !FocusRequest.notice_blocking()
    readonly property bool refresh_ready: actions_allowed && !AppState.network_checking
    readonly property bool refresh_enabled: refresh_ready && !FocusRequest.modal_open()
                                            && !FocusRequest.notice_blocking()
    readonly property bool large_text: Theme.text_scale > 1.25

    spacing: 12

    function privacy_toggled() {
        Bridge.action(137, "", "")
    }
    function refresh_requested() {
        Bridge.action(136, "", "")
    }

    // ---- panel 1: network information ----------------------------------------
    Item {
        id: info_panel
        width: card.width
        height: info_column.implicitHeight + 24

        CardFrame { anchors.fill: parent; radius: 18 }
        Loader {
            active: Theme.art_active && info_panel.height >= 40
            x: 3
            y: 3
            width: Math.max(0, info_panel.width - 6)
            height: Math.max(0, info_panel.height - 6)
            sourceComponent: SubtleOutline { radius: 15 }
        }
        Loader {
            active: Theme.art_active
            x: 14
            y: info_panel.height - 6
            width: Math.max(0, info_panel.width - 28)
            height: 3
            sourceComponent: ListColumn { length: Math.max(0, info_panel.width - 28) }
        }
        Loader {
            active: Theme.art_active && info_panel.width / Theme.text_scale >= 650
            x: info_panel.width - 110 - 20
            y: 46
            width: 110
            height: 54
            opacity: 0.26
            sourceComponent: ThemeFill {}
        }

        Column {
            id: info_column
            y: 12
            width: parent.width
            spacing: 8

            Item {
                x: 12
                width: parent.width - 24
                height: Math.max(Theme.control_height, info_title.implicitHeight)
                StrongText {
                    id: info_title
                    anchors.verticalCenter: parent.verticalCenter
                    width: Math.max(0, parent.width - 2 * Theme.control_height - 16)
                    text: qsTr("网络信息", "Network information")
                    font_size: Theme.font_size_large
                }
                Row {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    NetworkIconButton {
                        objectName: "privacy_button"
                        element_id: "overview-privacy"
                        opacity: card.actions_allowed ? 1.0 : 0.5
                        interactive: card.privacy_enabled
                        toggled: AppState.ip_address_hidden
                        label: AppState.ip_address_hidden ? qsTr("显示 IP 地址", "Show IP address")
                                                          : qsTr("隐藏 IP 地址", "Hide IP address")
                        icon_path: AppState.ip_address_hidden
                                   ? "M3 3l18 18M10.6 5.1A9.7 9.7 0 0 1 12 5c5 0 8.5 4.2 9.5 7-.4 1.1-1.2 2.4-2.3 3.6M6.6 6.6C4.6 7.9 3.2 9.9 2.5 12c1 2.8 4.5 7 9.5 7 1.9 0 3.5-.6 4.9-1.4M9.9 9.9a3 3 0 0 0 4.2 4.2"
                                   : "M2.5 12C3.5 9.2 7 5 12 5s8.5 4.2 9.5 7c-1 2.8-4.5 7-9.5 7s-8.5-4.2-9.5-7ZM9.2 12A2.8 2.8 0 1 0 14.8 12A2.8 2.8 0 1 0 9.2 12Z"
                        icon_colour: AppState.ip_address_hidden ? Theme.accent : Theme.secondary
                        onActivated: card.privacy_toggled()
                    }
                    NetworkIconButton {
                        objectName: "refresh_button"
                        element_id: "overview-refresh3"
                        opacity: card.refresh_ready || AppState.network_checking ? 1.0 : 0.5
                        interactive: card.refresh_enabled
                        busy_strip: AppState.network_checking
                        label: AppState.network_checking ? qsTr("网络检测中", "Checking network")
                                                         : qsTr("重新检测网络", "Check network again")
                        icon_path: "M20 12a8 8 0 1 1-2.3-5.7M20 4v4.5h-4.5"
                        onActivated: card.refresh_requested()
                    }
                }
            }
            DividerLine { x: 12; width: parent.width - 24 }
            Grid {
                id: info_grid
                x: 12
                columns: card.info_columns
                columnSpacing: 12
                rowSpacing: 8
                readonly property real cell_width: Math.max(0, (card.width - 24 - 12 * (columns - 1)) / columns)
                Repeater {
                    model: AppState.network_info_rows
                    NetworkInfoEntry {
                        required property var model
                        width: info_grid.cell_width
                        caption: model.text_1
                        value: model.text_2
                        detail: model.text_3
                        note: model.text_4
                        value_tone: model.number_1
                        detail_prefix: model.text_5
                        show_detail_prefix: model.flag_1
                        value_hidden: model.flag_2
                        note_tone: model.number_2
                    }
                }
            }
        }
    }

    // ---- panel 2: service status ---------------------------------------------
    Item {
        id: status_panel
        width: card.width
        height: status_column.implicitHeight + 24

        CardFrame { anchors.fill: parent; radius: 18 }
        Loader {
            active: Theme.art_active && status_panel.height >= 40
            x: 3
            y: 3
            width: Math.max(0, status_panel.width - 6)
            height: Math.max(0, status_panel.height - 6)
            sourceComponent: SubtleOutline { radius: 15 }
        }

        Column {
            id: status_column
            y: 12
            width: parent.width
            spacing: 8

            Item {
                x: 12
                width: parent.width - 24
                height: Math.max(Theme.control_height, status_title.implicitHeight)
                Row {
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width
                    spacing: 8
                    StrongText {
                        id: status_title
                        anchors.verticalCenter: parent.verticalCenter
                        text: qsTr("服务状态", "Service status")
                        font_size: Theme.font_size_large
                    }
                    Loader {
                        active: !card.large_text
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(0, parent.width - status_title.width - 8)
                        sourceComponent: SecondaryText {
                            objectName: "network_summary"
                            text: AppState.network_summary
                            font_size: Theme.text_scale * 13
                        }
                    }
                }
            }
            DividerLine { x: 12; width: parent.width - 24 }
            Loader {
                active: card.large_text
                visible: active
                x: 12
                sourceComponent: InkText {
                    width: Math.max(0, card.width - 24)
                    objectName: "network_summary"
                    text: AppState.network_summary
                    font_size: Theme.text_scale * 13
                    color: Theme.secondary
                }
            }
            Grid {
                id: status_grid
                x: 12
                columns: card.status_columns
                columnSpacing: 8
                rowSpacing: 8
                readonly property real cell_width: Math.max(0, (card.width - 24 - 8 * (columns - 1)) / columns)
                Repeater {
                    model: AppState.service_status_rows
                    ServiceStatusEntry {
                        required property var model
                        width: status_grid.cell_width
                        height: implicitHeight
                        caption: model.text_1
                        value: model.text_2
                        detail: model.text_3
                        note: model.text_4
                        value_tone: model.number_1
                        note_tone: model.number_2
                    }
                }
            }
        }
    }
}
