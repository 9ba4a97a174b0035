import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The first row of an actionable notice: a warning badge with "!" and a
// bold title, "Action required" on a blocking notice (18 x text scale) and
// "Action incomplete" otherwise (13 x text scale). The badge keeps the
// built-in danger colours under a theme pack.
Item {
    id: header

    readonly property bool modal: AppState.notice_blocking

    implicitHeight: Math.max(26, title.implicitHeight)
    implicitWidth: 26 + 10 + title.implicitWidth

    Rectangle {
        id: badge
        width: 26
        height: 26
        y: (header.height - 26) / 2
        radius: 8
        color: Theme.danger_wash

        StrongText {
            width: 26
            height: 26
            text: "!"
            color: Theme.danger
            horizontalAlignment: Text.AlignHCenter
        }
    }

    StrongText {
        id: title
        x: 36
        y: (header.height - height) / 2
        width: Math.max(0, header.width - 36)
        height: implicitHeight
        text: header.modal ? qsTr("需要处理", "Action required") : qsTr("操作未完成", "Action incomplete")
        font_size: Theme.text_scale * (header.modal ? 18 : 13)
    }
}
