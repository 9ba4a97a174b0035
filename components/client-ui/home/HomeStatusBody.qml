import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The body row of the home status card: the status line with its detail,
// the current node (a click opens the proxies page) and the proxy mode
// line on the left; the round power button on the right. With a theme pack
// the pack's artwork fills the right part of the row behind them.
Item {
    id: body

    required property var home

    implicitHeight: Math.max(56, text_column.implicitHeight) + 48
    height: implicitHeight

    Loader {
        objectName: "status_art_piece"
        active: Theme.art_active
        x: 0.27 * body.width
        width: 0.73 * body.width
        height: body.height
        sourceComponent: ArtworkBanner {
            fade: true
            marked: true
            highlighted: body.home.proxy_on
        }
    }

    Column {
        id: text_column
        x: 24
        y: (body.height - height) / 2
        width: Math.max(0, body.width - 48 - 24 - 56)
        spacing: 10

        Row {
            width: parent.width
            spacing: 8
            SecondaryText {
                id: status_text
                objectName: "home_status_text"
                anchors.verticalCenter: parent.verticalCenter
                width: implicitWidth
                text: "● " + (!body.home.core_running ? qsTr("内核未启动", "Core stopped")
                            : AppState.proxy_mode_index === 2 ? qsTr("代理已关闭", "Proxy off")
                            : qsTr("已连接", "Connected"))
                color: body.home.proxy_on ? Theme.success : Theme.secondary
            }
            SecondaryText {
                objectName: "home_status_detail"
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(0, parent.width - status_text.width - 8)
                text: "·  " + AppState.home_status_detail
            }
        }
        Item {
            objectName: "node_chooser"
            width: parent.width
            height: Math.max(44, node_name.implicitHeight)
            BodyText {
                id: node_name
                objectName: "node_name"
                width: parent.width
                height: parent.height
                text: AppState.current_node !== "" ? AppState.current_node : qsTr("选择一个节点", "Choose a node")
                font_size: Theme.text_scale * 30
                font_weight: 600
            }
            MouseArea {
                anchors.fill: parent
                cursorShape: Qt.PointingHandCursor
                onClicked: body.home.open_proxies()
            }
        }
        SecondaryText {
            objectName: "proxy_mode_line"
            width: parent.width
            text: !body.home.core_running ? qsTr("启动内核以恢复连接", "Start the core to connect")
                : AppState.proxy_mode_index === 1 ? qsTr("TUN  ·  全局网络接管", "TUN · System-wide routing")
                : AppState.proxy_mode_index === 0 ? qsTr("系统代理  ·  按当前规则路由", "System proxy · Route by current rules")
                : qsTr("系统网络", "System network")
        }
    }

    PowerButton {
        objectName: "home_power_button"
        x: body.width - 24 - 56
        y: (body.height - 56) / 2
        diameter: 56
        active: body.home.proxy_on
        restart_label: qsTr("重试启动", "Retry")
    }
}
