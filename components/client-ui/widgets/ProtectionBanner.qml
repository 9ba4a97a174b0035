import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The protection notice bar: the shield glyph, the message and a "›", in
// the error colours at level 3 and the amber ones otherwise. A click,
// Return or Space calls `clicked` while enabled; the accessible default
// action calls it always.
Item {
    id: banner

    property int level: 0
    property string message: ""
    property real bar_width: width
    property real bar_height: height
    signal clicked()

    readonly property color accent: level === 3 ? (Theme.dark ? "#ef8b7f" : "#b4372b")
                                                : (Theme.dark ? "#e2b464" : "#a2641a")
    readonly property string description: qsTr("%1，查看保护详情", "%1; view protection details").arg(message)

    implicitHeight: Math.max(38, text.implicitHeight + 16)

    Accessible.role: Accessible.Button
    Accessible.name: description
    Accessible.onPressAction: banner.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 10
        border.width: 1
        color: banner.level === 3 ? (Theme.dark ? "#402c39" : "#fef2f2")
                                  : (Theme.dark ? "#3b3428" : "#fff7e5")
        border.color: Qt.rgba(banner.accent.r, banner.accent.g, banner.accent.b, 0.25)
    }
    ShieldGlyph {
        x: 10
        y: 10
        level: banner.level
        tint: banner.accent
    }
    BodyText {
        id: text
        x: 36
        y: 8
        width: Math.max(banner.bar_width - 66, 0)
        height: implicitHeight
        text: banner.message
        color: banner.accent
        font_size: Theme.text_scale * 13
        wrapMode: Text.Wrap
        elide: Text.ElideNone
    }
    BodyText {
        x: banner.bar_width - 24
        y: 0
        width: 16
        height: banner.bar_height
        text: "›"
        color: banner.accent
    }
    FocusArea {
        id: focus_area
        anchors.fill: parent
        enabled: banner.enabled
        onActivated: banner.clicked()
    }
    MouseArea {
        anchors.fill: parent
        enabled: banner.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            focus_area.take_pointer_focus()
            banner.clicked()
        }
    }
}
