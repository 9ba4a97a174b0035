import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The core and proxy state in one line beside the power button: display
// only, weight 500, in the ink colour whatever the state.
BodyText {
    font_weight: 500
    text: !AppState.proxy_enabled ? qsTr("内核未启动", "Core stopped")
        : AppState.proxy_mode_index === 2 ? qsTr("代理已关闭", "Proxy off")
        : qsTr("已连接", "Connected")
}
