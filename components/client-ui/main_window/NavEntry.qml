import QtQuick
import Vantrell.Globals

// One entry of the side navigation: opens its page through Bridge. It is
// marked selected only once the host reports the page as current.
Item {
    id: entry

    property int page: 0
    readonly property var titles: [
        qsTr("首页", "Home"), qsTr("代理", "Proxies"), qsTr("订阅", "Subscriptions"),
        qsTr("连接", "Connections"), qsTr("规则", "Rules"), qsTr("日志", "Logs"),
        qsTr("网络诊断", "Network diagnostics"), qsTr("IP 检测", "IP check"),
        qsTr("A÷检测", "Claude check"), qsTr("设置", "Settings")
    ]
    readonly property string title: page >= 0 && page < titles.length ? titles[page] : ""
    readonly property bool selected: AppState.current_page === page
    readonly property real row_height: Math.max(36, Theme.font_size * 1.5 + 10)

    width: 196
    height: row_height

    function open() {
        if (YamlDocument.view_mode === 0)
            Bridge.action(0, String(page), "")
        else if (page !== AppState.current_page)
            YamlDocument.request_page(page)
    }

    Rectangle {
        anchors.fill: parent
        radius: 8
        // The selected fill: the inset colour would vanish into the light
        // sidebar, which has the same colour.
        color: entry.selected ? (Theme.art_active ? Theme.primary : Theme.accent_wash) : "transparent"
    }

    Text {
        x: 12
        anchors.verticalCenter: parent.verticalCenter
        text: entry.title
        color: entry.selected ? Theme.ink : Theme.secondary
        font.pixelSize: Theme.font_size
    }

    MouseArea {
        anchors.fill: parent
        cursorShape: Qt.PointingHandCursor
        onClicked: entry.open()
    }

    Loader {
        active: ActionHub.reporting_enabled
        sourceComponent: ElementTag {
            element_id: "nav:" + entry.title
            bounds: {
                // Reading x and y ties the binding to the entry's place in the column.
                const layout_position = Qt.point(entry.x, entry.y)
                const origin = entry.mapToItem(null, 0, 0)
                return [origin.x, origin.y, entry.width, entry.height]
            }
        }
    }
}
