import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The action menu of the rule the rules page has selected (the body of the
// rule details panel): its title (the rule's text, kept while the panel
// closes), then a hairline, the Edit / Disable or Enable / Delete row and
// the two order entries. The hairline and the order entries exist while the
// selected subscription's rules can be edited (it offers policies); the
// button row while the rule is an entry of the rules draft. Every button
// sends its action and nothing else: the next snapshot shows the result.
// The buttons are drawn at half opacity while the rule actions are
// unavailable, and take no input then, nor under a blocking notice.
Column {
    id: menu

    required property var host
    required property real panel_width
    readonly property real content_width: panel_width - 56
    readonly property bool editable_rules: AppState.rule_kind_options.count > 0
    readonly property bool actions_available: host.rule_editing_allowed
    readonly property bool actions_enabled: actions_available && !FocusRequest.notice_blocking()

    width: content_width
    spacing: 8

    InkText {
        width: Math.max(0, menu.content_width)
        text: menu.host.effective_dialog_kind !== 0 ? menu.host.dialog_detail
                                                    : menu.host.shown_dialog_detail
    }

    Loader {
        active: menu.editable_rules
        visible: active
        width: menu.content_width
        height: 1
        sourceComponent: DividerLine {}
    }

    Loader {
        active: AppState.rule_menu_flag
        visible: active
        sourceComponent: Row {
            spacing: 8

            ActionButton {
                text: qsTr("编辑", "Edit")
                variant: "outlined"
                available: menu.actions_available
                enabled: menu.actions_enabled
                onClicked: Bridge.action(39, "", "")
            }
            ActionButton {
                text: AppState.rule_editor_enabled ? qsTr("停用", "Disable") : qsTr("启用", "Enable")
                variant: "outlined"
                available: menu.actions_available
                enabled: menu.actions_enabled
                onClicked: Bridge.action(40, "", "")
            }
            ActionButton {
                text: qsTr("删除", "Delete")
                variant: "outlined"
                label_color: Theme.danger
                available: menu.actions_available
                enabled: menu.actions_enabled
                onClicked: Bridge.action(41, "", "")
            }
        }
    }

    Loader {
        active: menu.editable_rules
        visible: active
        sourceComponent: ActionButton {
            text: qsTr("跨页移动到位置…", "Move to position…")
            available: menu.actions_available
            enabled: menu.actions_enabled
            onClicked: Bridge.action(43, "", "")
        }
    }

    Loader {
        active: menu.editable_rules
        visible: active
        sourceComponent: ActionButton {
            text: qsTr("恢复订阅顺序", "Restore subscription order")
            available: menu.actions_available
            enabled: menu.actions_enabled
            onClicked: Bridge.action(47, "", "")
        }
    }
}
