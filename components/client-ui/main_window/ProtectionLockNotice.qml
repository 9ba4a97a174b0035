import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The protection lock notice: Claude protection locks network changes and
// updates, with a button that turns protection off.
NoticeCard {
    id: notice

    readonly property real row_width: width - 24

    content_height: Math.max(8, message.implicitHeight, turn_off.height) + 16

    Item {
        x: 12
        y: 8
        width: notice.row_width
        height: notice.content_height - 16

        Rectangle {
            x: 0
            width: 8
            height: 8
            radius: 4
            anchors.verticalCenter: parent.verticalCenter
            color: Theme.success
        }
        InkText {
            id: message
            x: 18
            width: Math.max(0, notice.row_width - 8 - turn_off.width - 20)
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("Claude 保护已锁定网络修改和更新。", "Claude protection locks network changes and updates.")
        }
        HeaderActionButton {
            id: turn_off
            x: notice.row_width - width
            anchors.verticalCenter: parent.verticalCenter
            text: qsTr("关闭保护", "Turn off protection")
            available: !AppState.protection_pending && !AppState.busy
            onClicked: Bridge.action(84, "false", "")
        }
    }
}
