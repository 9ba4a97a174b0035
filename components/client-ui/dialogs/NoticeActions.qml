import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The action row of an actionable notice, side by side from the left, 6
// apart: Export diagnostics and Open an issue (with the notice's text as
// their origin), Disable proxy on a node failure while the proxy is on and
// the desktop program would take it, Retry on a blocking notice while the
// stopped core may be started again, and Close. Every button only sends its
// action; the notice changes with the next snapshot.
Row {
    id: actions

    required property string notice_text

    spacing: 6

    DiagnosticsActions {
        origin: actions.notice_text
        blocked_by_notice: false
    }

    Loader {
        active: AppState.notice_flag_b && AppState.proxy_mode_index !== 2
                && !AppState.protection_on && !AppState.busy
        visible: active
        sourceComponent: ActionButton {
            text: qsTr("关闭代理", "Disable proxy")
            enabled: !AppState.protection_pending
            onClicked: Bridge.action(6, "2", "")
        }
    }

    Loader {
        active: AppState.notice_blocking && AppState.core_start_failed
        visible: active
        sourceComponent: ActionButton {
            text: qsTr("重试启动", "Retry")
            enabled: AppState.notice_text !== "" && !AppState.protection_pending && !AppState.busy
            onClicked: Bridge.action(4, "", "")
        }
    }

    ActionButton {
        text: qsTr("关闭", "Close")
        onClicked: Bridge.action(2, "", "")
    }
}
