import QtQuick
import Vantrell.Globals
import Vantrell.State

// "Export diagnostics" and "Open an issue": hand a problem report to the
// desktop program with `origin` naming where it came from. While the
// program collects, both are dimmed and inert and the first reads
// "Collecting…"; an open dialog does not block them, a blocking notice does
// unless they are that notice's own (`blocked_by_notice` false).
Row {
    id: actions

    property string origin: ""
    property bool blocked_by_notice: true

    spacing: 6

    HeaderActionButton {
        text: AppState.diagnostics_collecting ? qsTr("正在采集…", "Collecting…")
                                              : qsTr("导出诊断", "Export diagnostics")
        blocked_by_dialog: false
        blocked_by_notice: actions.blocked_by_notice
        available: !AppState.diagnostics_collecting
        onClicked: Bridge.action(62, actions.origin, "")
    }
    HeaderActionButton {
        text: qsTr("新建 Issue", "Open an issue")
        blocked_by_dialog: false
        blocked_by_notice: actions.blocked_by_notice
        available: !AppState.diagnostics_collecting
        onClicked: Bridge.action(63, actions.origin, "")
    }
}
