import QtQuick
import QtQuick.Window
import Vantrell.Dialogs
import Vantrell.Home
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The main window: the one top-level window of the UI process. It is
// frameless and draws its own title bar; below it the side navigation and
// the content area (page header, notices and the page host, which creates
// the current page), and above everything the overlay layers (dialogs,
// notices, rule shortcuts, the seasonal greeting). It owns no application
// state: everything it shows comes from the globals, and every user action
// leaves through Bridge. What it owns is window and layout state.
//
// Pages, the YAML document view, the theme manager and the contents of the
// dialog, notice and rule shortcut layers are other features' components:
// each comes in through one of the component slots below and exists only
// while its condition holds.
Window {
    id: root

    // ---- the UI process's interface ------------------------------------------
    property real minimum_width: 800
    property real minimum_height: 450
    property int dialog_detail_number: 0
    property bool view_flag: false
    signal minimize_requested()
    readonly property QtObject theme_global: Theme
    readonly property QtObject yaml_document_global: YamlDocument

    // ---- component slots of the other features -------------------------------
    // Pages by index: 0 home, 1 proxies, 2 profiles, 3 connections, 4 rules,
    // 5 logs, 6 network tools, 7 detection, 8 Claude check, 9 settings.
    property var page_components: [home_page, null, null, null, null, null, null, null, null, null]
    property Component home_page: Component { HomePage {} }
    property Component yaml_document_view: null
    property Component theme_manager: null
    property Component dialog_layer: Component { DialogLayer { host: root } }
    property Component modal_notice_piece: Component { NoticeScrim {} }
    property Component notification_layer: Component { NotificationLayer { host: root } }
    property Component rule_shortcuts_panel: null
    property Component rules_header_actions: null

    // ---- layout state ----------------------------------------------------------
    property bool sidebar_collapsed_by_user: false
    property real sidebar_toggle_width: 0
    readonly property bool sidebar_collapsed: width < 880 || sidebar_collapsed_by_user
    property real sidebar_width: sidebar_collapsed ? 60 : 216
    Behavior on sidebar_width {
        enabled: Motion.animate && root.width === root.sidebar_toggle_width
        NumberAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
    }
    readonly property real content_width: width - sidebar_width
    readonly property bool proxy_active: AppState.proxy_enabled && AppState.proxy_mode_index !== 2
    readonly property bool window_filling_screen: root.visibility === Window.Maximized
                                                  || root.visibility === Window.FullScreen
    property bool theme_manager_open: false
    property int settings_section_current: 0
    property int settings_section_request: -1
    property bool settings_focus_visible: false
    property bool notification_focus_visible: false
    property bool appearance_flag: false
    // What the page header's action row last reported (-1 until then); the
    // connections page reads it.
    property int header_action_state: -1
    readonly property int current_page: AppState.current_page

    // ---- navigation models ----------------------------------------------------
    readonly property var nav_titles: [
        qsTr("首页", "Home"), qsTr("代理", "Proxies"), qsTr("订阅", "Subscriptions"),
        qsTr("连接", "Connections"), qsTr("规则", "Rules"), qsTr("日志", "Logs"),
        qsTr("网络诊断", "Network diagnostics"), qsTr("IP 检测", "IP check"),
        qsTr("A÷检测", "Claude check"), qsTr("设置", "Settings")
    ]
    // Line icons in a 24-unit box, one per page.
    readonly property var nav_icons: [
        "m3 10 9-7 9 7M5 9v12h14V9M10 21v-8h4v8",
        "M5 4H19A2 2 0 0 1 21 6V9A2 2 0 0 1 19 11H5A2 2 0 0 1 3 9V6A2 2 0 0 1 5 4ZM5 14H19A2 2 0 0 1 21 16V19A2 2 0 0 1 19 21H5A2 2 0 0 1 3 19V16A2 2 0 0 1 5 14ZM7 7.5h.1M7 17.5h.1M11 7.5h6M11 17.5h6",
        "M7 3H17A2 2 0 0 1 19 5V19A2 2 0 0 1 17 21H7A2 2 0 0 1 5 19V5A2 2 0 0 1 7 3ZM8 7h8M8 11h8M8 15h5M8 18h7",
        "M4 3H8A1 1 0 0 1 9 4V8A1 1 0 0 1 8 9H4A1 1 0 0 1 3 8V4A1 1 0 0 1 4 3ZM16 15H20A1 1 0 0 1 21 16V20A1 1 0 0 1 20 21H16A1 1 0 0 1 15 20V16A1 1 0 0 1 16 15ZM6 9v9h9M9 6h9v9",
        "M9 6h12M9 12h12M9 18h12M3 6h1M3 12h1M3 18h1",
        "M6 3H18A2 2 0 0 1 20 5V19A2 2 0 0 1 18 21H6A2 2 0 0 1 4 19V5A2 2 0 0 1 6 3ZM8 7h8M8 11h8M8 15h6M8 18h4",
        "M2 12h4l3-8 5 16 3-8h5",
        "M7 3h10l4 7-9 11L3 10 7 3ZM9 10A3 3 0 1 0 15 10A3 3 0 1 0 9 10Z",
        "M6 3H18A2 2 0 0 1 20 5V19A2 2 0 0 1 18 21H6A2 2 0 0 1 4 19V5A2 2 0 0 1 6 3ZM8 8h8M8 16h8M11.2 12A0.8 0.8 0 1 0 12.8 12A0.8 0.8 0 1 0 11.2 12Z",
        "M3 6h18M3 12h18M3 18h18M8 3H10A1 1 0 0 1 11 4V8A1 1 0 0 1 10 9H8A1 1 0 0 1 7 8V4A1 1 0 0 1 8 3ZM15 9H17A1 1 0 0 1 18 10V14A1 1 0 0 1 17 15H15A1 1 0 0 1 14 14V10A1 1 0 0 1 15 9ZM8 15H10A1 1 0 0 1 11 16V20A1 1 0 0 1 10 21H8A1 1 0 0 1 7 20V16A1 1 0 0 1 8 15Z"
    ]
    readonly property var nav_pages: [0, 1, 2, 3, 4, 5, 6, 7, 8]
    readonly property string settings_label: nav_titles[9]
    readonly property string page_title_text: current_page >= 0 && current_page < nav_titles.length
                                              ? nav_titles[current_page] : ""
    readonly property string header_title: theme_manager_open ? qsTr("外观主题", "Themes")
                                         : YamlDocument.view_mode === 1 ? qsTr("全局覆写", "Global override")
                                         : YamlDocument.view_mode >= 2 ? qsTr("订阅源码", "Subscription source")
                                         : page_title_text

    // ---- overlay state -----------------------------------------------------------
    readonly property int effective_dialog_kind: AppState.dialog_kind !== 0 ? AppState.dialog_kind
                                               : YamlDocument.discard_prompt ? 14
                                               : YamlDocument.stop_external_prompt ? 16 : 0
    readonly property string dialog_title_text: effective_dialog_kind === 14 ? YamlDocument.discard_title()
                                              : effective_dialog_kind === 16 ? qsTr("切回内置编辑？", "Switch to the built-in editor?")
                                              : AppState.dialog_title
    readonly property string dialog_message_text: effective_dialog_kind === 14 ? YamlDocument.discard_message()
        : effective_dialog_kind === 16 ? qsTr("请先保存并关闭外部编辑器。切回时会读入最后一次保存的内容。",
                                               "Save and close the external editor first. Your last saved changes will be loaded.")
        : AppState.dialog_message
    readonly property string dialog_confirm_label: effective_dialog_kind === 14 ? qsTr("放弃修改", "Discard changes")
                                                 : effective_dialog_kind === 16 ? qsTr("切回内置编辑", "Switch to built-in editor")
                                                 : AppState.dialog_confirm_label
    readonly property string dialog_detail: effective_dialog_kind === 15 ? AppState.copy_dialog_key : ""
    property int shown_dialog_kind: 0
    property string shown_dialog_title: ""
    property string shown_dialog_message: ""
    property string shown_dialog_confirm: ""
    property string shown_dialog_detail: ""
    property int dialog_accent_index: AppState.accent_index
    readonly property string copy_button_label: shown_dialog_kind === 15 ? qsTr("复制规则原文", "Copy rule")
                                              : shown_dialog_kind === 13 ? qsTr("复制全文", "Copy all")
                                              : qsTr("复制详情", "Copy details")
    readonly property string close_connection_label: qsTr("关闭连接", "Close connection")
    readonly property string cancel_button_label: {
        if (shown_dialog_kind === 14)
            return qsTr("继续编辑", "Keep editing")
        const confirm = effective_dialog_kind === 0 ? shown_dialog_confirm : dialog_confirm_label
        return confirm === "" ? qsTr("关闭", "Close") : qsTr("取消", "Cancel")
    }
    readonly property real dialog_button_width: Math.max(88, Math.max(copy_label_probe.implicitWidth,
                                                                      close_label_probe.implicitWidth,
                                                                      cancel_label_probe.implicitWidth) + 28)
    readonly property real copy_label_width: copy_label_probe.implicitWidth
    readonly property real cancel_label_width: cancel_label_probe.implicitWidth
    // The dialog layer's fade: 0 invisible, 1 fully shown.
    readonly property real dialog_appear_progress: dialog_fade.fade
    // Escape closes the open dialog unless a blocking notice lies over it
    // (the notice takes Escape itself).
    readonly property bool dialog_escape_closes: effective_dialog_kind !== 0 && !AppState.notice_blocking
    readonly property bool rule_editing_allowed: effective_dialog_kind !== 0
        && AppState.rule_kind_options.count > 0 && !AppState.busy && !AppState.protection_on
        && !AppState.protection_pending && !AppState.form_busy
    readonly property real notice_card_width: Math.min(width - 48, AppState.notice_blocking ? 600 : 480)
    property string notice_text_latched: ""
    property bool rule_shortcuts_open: false
    readonly property bool rule_shortcuts_must_close: AppState.current_page !== 4 || AppState.dialog_kind !== 0
        || AppState.notice_blocking || AppState.protection_on || AppState.protection_pending
    readonly property bool rule_shortcuts_editable: !AppState.busy && !AppState.protection_on
                                                    && !AppState.protection_pending
    readonly property string rule_shortcuts_hint: AppState.rules_profile === "" ? qsTr("请先选择并载入订阅。", "Select and load a subscription.")
        : AppState.rule_kind_options.count === 0 ? qsTr("默认直连配置不支持修改规则。", "The built-in Direct profile has fixed rules.")
        : qsTr("修改保留为草稿，请在规则页应用。", "Apply rule drafts on the Rules page.")
    property string rules_profile_latched: ""
    property bool greeting_dismissed: false
    property bool greeting_dont_show_again: false
    readonly property bool greeting_must_wait: !AppState.core_running || AppState.form_busy
        || AppState.dialog_kind !== 0 || AppState.notice_blocking || rule_shortcuts_open
        || theme_manager_open || YamlDocument.view_mode !== 0
    readonly property bool greeting_visible: Theme.art_active && !Theme.pack_loaded && !Theme.host_dark
                                             && !greeting_dismissed && !greeting_must_wait
    readonly property bool notice_escape_dismisses: AppState.notice_text !== "" && !AppState.notice_blocks
    // Escape dismisses every notice: an ordinary one here, a blocking one
    // also while the focus is on one of its buttons rather than on its key
    // scope.
    readonly property bool notice_takes_escape: notice_escape_dismisses || AppState.notice_blocking

    // ---- functions of the window --------------------------------------------------
    function main_window_open_page(page) {
        if (YamlDocument.view_mode === 0)
            Bridge.action(0, String(page), "")
        else if (page !== AppState.current_page)
            YamlDocument.request_page(page)
    }
    // Gives the keyboard focus back to the window itself (a closing dialog
    // whose opener is gone).
    function focus_main_window() {
        root_scope.forceActiveFocus()
    }
    function toggle_maximize() {
        WindowControl.toggle_maximize(root)
    }
    function toggle_sidebar() {
        sidebar_toggle_width = width
        sidebar_collapsed_by_user = !sidebar_collapsed_by_user
    }
    function close_greeting(open_site) {
        greeting_dismissed = true
        Bridge.action(140, greeting_dont_show_again ? "true" : "false", "")
        if (open_site)
            Bridge.action(141, "", "")
    }
    function rule_shortcut_toggled(index, enabled) {
        Bridge.action(35, String(index), enabled ? "true" : "false")
    }

    title: "Vantrell"
    flags: Qt.Window | Qt.FramelessWindowHint
    width: 950
    height: 700
    minimumWidth: minimum_width
    minimumHeight: minimum_height
    color: Theme.sidebar
    Behavior on color {
        enabled: Motion.animations_active
        ColorAnimation { duration: 200 }
    }

    // ---- change handlers (never at creation) --------------------------------------
    onCurrent_pageChanged: {
        YamlDocument.reset_view()
        if (current_page !== 9)
            theme_manager_open = false
    }
    readonly property bool protection_locked: AppState.protection_on || AppState.protection_pending
    onProtection_lockedChanged: YamlDocument.editor_locked = protection_locked
    onEffective_dialog_kindChanged: {
        if (effective_dialog_kind === 0)
            return
        shown_dialog_kind = effective_dialog_kind
        // The texts of the dialog now open, also where they did not change
        // since an earlier dialog.
        shown_dialog_title = dialog_title_text
        shown_dialog_message = dialog_message_text
        shown_dialog_confirm = dialog_confirm_label
        if (effective_dialog_kind === 15)
            shown_dialog_detail = dialog_detail
        dialog_accent_index = AppState.accent_index
        AppState.scroll_offset_12 = 0
    }
    onDialog_title_textChanged: if (effective_dialog_kind !== 0) shown_dialog_title = dialog_title_text
    onDialog_message_textChanged: if (effective_dialog_kind !== 0) shown_dialog_message = dialog_message_text
    onDialog_confirm_labelChanged: if (effective_dialog_kind !== 0) shown_dialog_confirm = dialog_confirm_label
    onDialog_detailChanged: if (effective_dialog_kind === 15) shown_dialog_detail = dialog_detail
    onRule_shortcuts_must_closeChanged: if (rule_shortcuts_must_close) rule_shortcuts_open = false
    Connections {
        target: AppState
        function onRules_profileChanged() {
            if (root.rules_profile_latched !== "")
                root.rule_shortcuts_open = false
            root.rules_profile_latched = AppState.rules_profile
        }
        function onNotice_textChanged() {
            if (AppState.notice_text !== "")
                root.notice_text_latched = AppState.notice_text
        }
        function onNotice_blockingChanged() {
            if (AppState.notice_blocking)
                notice_trap.forceActiveFocus()
        }
    }
    Connections {
        target: YamlDocument
        function onPage_committed(page) { Bridge.open_page(page) }
    }
    // Closing the window reports the view state; the host decides whether
    // that hides the window or quits.
    Connections {
        target: Bridge
        function onClose_requestedChanged() {
            if (!Bridge.close_requested)
                return
            Bridge.close_requested = false
            Bridge.open_page(-2)
        }
    }

    StartupTick {}

    // The button texts of the dialog layer, measured for their common width.
    BodyText { id: copy_label_probe; visible: false; text: root.copy_button_label }
    BodyText { id: close_label_probe; visible: false; text: root.close_connection_label }
    BodyText { id: cancel_label_probe; visible: false; text: root.cancel_button_label }

    FocusScope {
        id: root_scope
        anchors.fill: parent
        focus: true
        Component.onCompleted: {
            if (AppState.notice_blocking)
                notice_trap.forceActiveFocus()
            else
                root_scope.forceActiveFocus()
        }

        // An Escape that nothing in the window handled clears the host's
        // focus request.
        Keys.onPressed: event => {
            if (event.key === Qt.Key_Escape) {
                Bridge.action(132, "", "")
                event.accepted = true
            }
        }

        SideNavigation {
            host: root
        }

        ContentArea {
            host: root
        }

        // ---- the dialog layer ----------------------------------------------------
        Item {
            id: dialog_layer
            anchors.fill: parent
            visible: dialog_fade.present
            FadePresence {
                id: dialog_fade
                x: root.width / 2
                y: root.height / 2
                shown: root.effective_dialog_kind !== 0
                animate: root.shown_dialog_kind === 10 || root.shown_dialog_kind === 15
                         ? Motion.animate : Motion.animations_active
                onPresentChanged: if (!present) root.shown_dialog_detail = ""
            }
            Loader {
                id: dialog_loader
                anchors.fill: parent
                active: dialog_fade.present && root.dialog_layer !== null
                sourceComponent: root.dialog_layer
            }
        }

        // ---- the notice layer ------------------------------------------------------
        Item {
            id: notice_layer
            anchors.fill: parent
            opacity: notice_fade.fade
            visible: notice_fade.present
            FadePresence {
                id: notice_fade
                x: root.width / 2
                y: root.height / 2
                shown: AppState.notice_text !== ""
            }
            Loader {
                anchors.fill: parent
                active: AppState.notice_blocking && root.modal_notice_piece !== null
                sourceComponent: root.modal_notice_piece
            }
            FocusScope {
                id: notice_trap
                anchors.fill: parent
                enabled: AppState.notice_blocking
                Keys.onPressed: event => {
                    if (event.key === Qt.Key_Escape && AppState.notice_blocking) {
                        Bridge.action(2, "", "")
                        event.accepted = true
                    }
                }
            }
            Loader {
                id: notice_card
                width: root.notice_card_width
                height: item ? item.implicitHeight : 0
                x: (root.width - width) / 2
                y: AppState.notice_blocking ? Math.max((root.height - height) / 2, 16)
                                            : root.height - height - 24 + (1 - notice_fade.fade) * 8
                active: notice_fade.present && root.notification_layer !== null
                sourceComponent: root.notification_layer
            }
        }

        TitleBar {
            host: root
        }

        // ---- the rule shortcuts layer --------------------------------------------
        Item {
            x: 0
            y: 44
            width: root.width
            height: root.height - 44
            visible: shortcuts_fade.present
            FadePresence {
                id: shortcuts_fade
                x: root.width / 2
                y: (root.height - 44) / 2
                shown: root.rule_shortcuts_open
                animate: Motion.animate
            }
            Loader {
                anchors.fill: parent
                opacity: shortcuts_fade.fade
                active: shortcuts_fade.present && root.rule_shortcuts_panel !== null
                sourceComponent: root.rule_shortcuts_panel
            }
        }

        // ---- the seasonal greeting -------------------------------------------------
        Loader {
            anchors.fill: parent
            active: root.greeting_visible
            visible: active
            sourceComponent: SeasonalGreeting { host: root }
        }

        WindowResizeBorder {
            host: root
        }
    }

    // Escape is first offered to the window's own rules, in this order.
    Shortcut {
        sequence: "Escape"
        context: Qt.WindowShortcut
        enabled: root.rule_shortcuts_open || root.notice_takes_escape || root.dialog_escape_closes
                 || (YamlDocument.view_mode > 0 && AppState.dialog_kind === 0)
                 || (root.theme_manager_open && AppState.dialog_kind === 0)
        onActivated: {
            if (root.rule_shortcuts_open)
                root.rule_shortcuts_open = false
            else if (root.notice_takes_escape)
                Bridge.action(2, "", "")
            else if (root.dialog_escape_closes) {
                if (dialog_loader.item !== null)
                    dialog_loader.item.dismiss()
            }
            else if (YamlDocument.view_mode > 0 && AppState.dialog_kind === 0)
                YamlDocument.go_back()
            else if (root.theme_manager_open && AppState.dialog_kind === 0)
                root.theme_manager_open = false
        }
    }
}
