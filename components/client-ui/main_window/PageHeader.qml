import QtQuick
import QtQuick.Layouts
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The page header: back buttons of an open sub-view, the page title, the
// settings section tabs, the current page's header actions, the Claude
// protection chip and the core status pill, over a 1 px rule.
Item {
    id: header

    required property var host

    readonly property real row_width: host.content_width - 48
    readonly property string core_status_text: "● " + (AppState.proxy_enabled ? qsTr("内核运行中", "Core running")
                                                     : AppState.core_running ? qsTr("内核未启动", "Core stopped")
                                                     : qsTr("正在初始化", "Starting"))
    readonly property bool interactive: !FocusRequest.modal_open() && !FocusRequest.notice_blocking()
    readonly property real button_height: Math.max(13 * Theme.text_scale * 1.5 + 8, 28)
    readonly property bool show_section_tabs: AppState.current_page === 9 && !AppState.settings_flag_b
        && !host.theme_manager_open
        && row_width >= Theme.text_scale * (AppState.lock_notice_count > 0 ? 760 : 600)

    width: host.content_width
    implicitHeight: Math.max(row.implicitHeight + 12, 52)
    height: implicitHeight

    Rectangle {
        x: 24
        y: header.height - 1
        width: header.row_width
        height: 1
        color: Theme.subtle_line
    }

    RowLayout {
        id: row
        x: 24
        width: header.row_width
        height: header.height - 1
        spacing: 12

        Loader {
            active: YamlDocument.view_mode > 0
            visible: active
            Layout.preferredWidth: item ? item.width : 0
            Layout.preferredHeight: item ? item.height : 0
            sourceComponent: BackButton {
                text: qsTr("返回", "Back")
                element_id: "yaml-document-close"
                enabled: !YamlDocument.busy && header.interactive
                opacity: YamlDocument.busy ? 0.5 : 1.0
                onClicked: YamlDocument.request_page(-1)
            }
        }
        Loader {
            active: header.host.theme_manager_open
            visible: active
            Layout.preferredWidth: item ? item.width : 0
            Layout.preferredHeight: item ? item.height : 0
            sourceComponent: BackButton {
                text: qsTr("返回", "Back")
                element_id: "theme-manager-back"
                enabled: header.interactive
                onClicked: header.host.theme_manager_open = false
            }
        }

        BodyText {
            id: page_title
            objectName: "page_title"
            text: header.host.header_title
            font_weight: 600
            Layout.preferredWidth: implicitWidth
            Layout.minimumWidth: Math.min(implicitWidth, 48)
            Layout.fillWidth: false
        }

        Loader {
            active: header.show_section_tabs
            visible: active
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredWidth: item ? item.row_width : 0
            Layout.maximumWidth: item ? item.row_width : 0
            Layout.preferredHeight: item ? item.implicitHeight : 0
            sourceComponent: SettingsSectionTabs { host: header.host }
        }

        Item {
            objectName: "page_header_spacer"
            Layout.fillWidth: true
            Layout.minimumWidth: 0
        }

        HeaderActionRow {
            id: actions
            Layout.minimumWidth: 0
            Layout.preferredWidth: content_width
            Layout.maximumWidth: content_width
            Layout.fillWidth: true
            Layout.preferredHeight: header.button_height
            visible: content_width > 0
            onReport_index: index => header.host.header_action_state = index

            HeaderActionLoader {
                active: AppState.current_page === 2 && YamlDocument.view_mode === 0
                button: HeaderActionButton {
                    text: qsTr("打开目录", "Open folder")
                    available: AppState.core_running
                    onClicked: Bridge.action(22, "", "")
                }
            }
            HeaderActionLoader {
                active: AppState.current_page === 3
                button: HeaderActionButton {
                    text: qsTr("关闭全部", "Close all")
                    available: AppState.proxy_enabled && !AppState.busy && !AppState.protection_on
                               && !AppState.protection_pending
                    label_color: Theme.dark ? "#ef8b7f" : "#b4372b"
                    onClicked: Bridge.action(17, "", "")
                }
            }
            HeaderActionLoader {
                active: AppState.current_page === 5
                button: HeaderActionButton {
                    text: qsTr("导出", "Export")
                    available: AppState.core_running && !AppState.busy
                    onClicked: Bridge.action(61, "", "")
                }
            }
            HeaderActionLoader {
                active: AppState.current_page === 5
                button: HeaderActionButton {
                    text: qsTr("清空", "Clear")
                    available: AppState.core_running && !AppState.busy
                    onClicked: Bridge.action(60, "", "")
                }
            }
            HeaderActionLoader {
                active: AppState.current_page === 7
                button: HeaderActionButton {
                    // The label and the code come from the same flag.
                    text: AppState.detection_running ? qsTr("取消", "Cancel")
                        : AppState.detection_has_results ? qsTr("重测", "Check again")
                        : qsTr("一键检测", "Check all")
                    variant: "outlined"
                    available: AppState.proxy_enabled && !AppState.busy
                    onClicked: Bridge.action(70 | (AppState.detection_running ? 1 : 0), "", "")
                }
            }
            HeaderActionLoader {
                active: AppState.current_page === 8
                button: HeaderActionButton {
                    text: qsTr("导出报告", "Export report")
                    available: AppState.core_running
                    onClicked: Bridge.action(92, "", "")
                }
            }
            HeaderActionLoader {
                active: AppState.current_page === 8
                button: HeaderActionButton {
                    text: qsTr("补充采样", "Collect samples")
                    onClicked: Bridge.action(88, "supplement", "")
                }
            }
            HeaderActionLoader {
                active: AppState.current_page === 4 && YamlDocument.view_mode === 0
                        && header.host.rules_header_actions !== null
                button: header.host.rules_header_actions
            }
        }

        Loader {
            active: AppState.lock_notice_count > 0
            visible: active
            Layout.preferredWidth: 32
            Layout.preferredHeight: 32
            Layout.minimumWidth: 32
            Layout.maximumWidth: 32
            sourceComponent: ProtectionChip {
                level: AppState.lock_notice_count
                enabled: AppState.dialog_kind === 0 && !AppState.notice_blocking
                onClicked: header.host.main_window_open_page(8)
            }
        }

        Rectangle {
            id: status_pill
            objectName: "core_status_pill"
            readonly property bool running: AppState.proxy_enabled
            Layout.preferredWidth: Math.min(pill_text.implicitWidth + 18, 320)
            Layout.preferredHeight: Math.max(22, 13 * Theme.text_scale * 1.4 + 4)
            Layout.minimumWidth: Layout.preferredWidth
            radius: 5
            color: running ? Theme.success_wash : Theme.inset
            Behavior on color {
                enabled: Motion.animations_active
                ColorAnimation { duration: 160 }
            }
            SecondaryText {
                id: pill_text
                objectName: "core_status_text"
                anchors.fill: parent
                text: header.core_status_text
                font_size: Theme.text_scale * 13
                color: status_pill.running ? Theme.success : Theme.secondary
                animate_color: false
                horizontalAlignment: Text.AlignHCenter
            }
        }
    }
}
