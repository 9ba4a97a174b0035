import QtQuick
import Vantrell.Globals
import Vantrell.Widgets

// The settings page's section tabs in the page header: one compact button
// per section, the one the settings page shows selected; a tab asks the
// settings page for its section through the main window. When the header
// gives the strip less than it needs, it scrolls sideways.
Flickable {
    id: strip

    required property var host

    readonly property var sections: [
        qsTr("常规", "General"), qsTr("网络", "Network"), qsTr("外观", "Appearance"),
        qsTr("更新", "Updates"), qsTr("计划任务", "Scheduled tasks")
    ]
    readonly property real row_width: row.implicitWidth
    readonly property real tab_height: Math.max(28, 13 * Theme.text_scale * 1.5 + 8)

    function section_requested(index) {
        host.settings_section_request = index
    }

    implicitWidth: row.implicitWidth
    implicitHeight: tab_height
    contentWidth: Math.max(width, row.implicitWidth)
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    interactive: row.implicitWidth > width
    clip: true

    Row {
        id: row
        spacing: 4
        Repeater {
            model: strip.sections
            delegate: CompactButton {
                required property string modelData
                required property int index
                text: modelData
                element_id: "settings-section:" + index
                selected: strip.host.settings_section_current === index
                enabled: !FocusRequest.modal_open() && !FocusRequest.notice_blocking()
                label_color: selected ? Theme.accent : Theme.ink
                width: Math.max(42, text_width + 16)
                height: strip.tab_height
                onClicked: strip.section_requested(index)
            }
        }
    }
}
