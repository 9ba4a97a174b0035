import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The small square protection chip: the shield glyph in the status colours
// (3 error, 2 verifying, anything else active), its state spoken through
// its accessible label. A click, Return or Space calls `clicked` while
// enabled; the accessible default action calls it always.
Item {
    id: chip

    property int level: 0
    signal clicked()

    readonly property string label: level === 3 ? qsTr("Claude 保护异常", "Claude protection error")
                                  : level === 2 ? qsTr("Claude 保护正在验证", "Verifying Claude protection")
                                                : qsTr("Claude 保护中", "Claude protection active")
    readonly property color accent: level === 3 ? (Theme.dark ? "#ef8b7f" : "#b4372b")
                                  : level === 2 ? (Theme.dark ? "#e2b464" : "#a2641a")
                                                : Theme.success
    readonly property string description: qsTr("%1，查看保护详情", "%1; view protection details").arg(label)

    width: 32
    height: 32

    Accessible.role: Accessible.Button
    Accessible.name: description
    Accessible.onPressAction: chip.clicked()

    Rectangle {
        anchors.fill: parent
        radius: 6
        border.width: 1
        color: chip.level === 3 ? (Theme.dark ? "#402c39" : "#fef2f2")
             : chip.level === 2 ? (Theme.dark ? "#3b3428" : "#fff7e5")
                                : Theme.success_wash
        border.color: Qt.rgba(chip.accent.r, chip.accent.g, chip.accent.b, focus_area.activeFocus ? 1.0 : 0.5)
        Behavior on color {
            enabled: Motion.animations_active
            ColorAnimation { duration: 160 }
        }
        Behavior on border.color {
            enabled: Motion.animations_active
            ColorAnimation { duration: 160 }
        }
    }
    ShieldGlyph {
        x: 4
        y: 4
        icon_width: 24
        icon_height: 24
        level: chip.level
        tint: chip.accent
    }
    FocusArea {
        id: focus_area
        anchors.fill: parent
        enabled: chip.enabled
        onActivated: chip.clicked()
    }
    MouseArea {
        anchors.fill: parent
        enabled: chip.enabled
        cursorShape: Qt.PointingHandCursor
        onClicked: {
            focus_area.take_pointer_focus()
            chip.clicked()
        }
    }
}
