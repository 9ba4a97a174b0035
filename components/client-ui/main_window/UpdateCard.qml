import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The update card: the host's update status text with "Download and
// install" while an installable update is offered and nothing runs, or
// "Cancel" and the download progress while the package downloads.
NoticeCard {
    id: card

    readonly property real row_width: card.width - 32
    readonly property bool downloading: AppState.update_flag_b
    readonly property bool offer_installable: AppState.update_flag_a && !AppState.update_locked
    readonly property real button_width: buttons.implicitWidth
    readonly property real row_height: Math.max(status.implicitHeight, buttons.implicitHeight)

    content_height: 16 + row_height + (downloading ? 8 + 3 : 0) + 16

    Item {
        id: status_row
        x: 16
        y: 16
        width: card.row_width
        height: card.row_height

        BodyText {
            id: status
            anchors.verticalCenter: parent.verticalCenter
            width: Math.max(0, card.row_width - (card.button_width > 0 ? card.button_width + 8 : 0))
            height: implicitHeight
            text: AppState.update_status_text
            wrapMode: Text.Wrap
            elide: Text.ElideNone
        }
        // The one button of the row, at its end.
        Row {
            id: buttons
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            Loader {
                active: card.downloading
                visible: active
                sourceComponent: HeaderActionButton {
                    text: qsTr("取消", "Cancel")
                    size: "large"
                    variant: "outlined"
                    onClicked: Bridge.action(124, "", "")
                }
            }
            Loader {
                active: card.offer_installable
                visible: active
                sourceComponent: HeaderActionButton {
                    text: qsTr("下载安装", "Download and install")
                    size: "large"
                    variant: "primary"
                    available: !AppState.update_busy
                    onClicked: Bridge.action(123, "", "")
                }
            }
        }
    }
    Loader {
        active: card.downloading
        x: 16
        y: 16 + card.row_height + 8
        width: card.row_width
        height: 3
        sourceComponent: ProgressTrack {
            raw_fraction: AppState.update_progress
        }
    }
}
