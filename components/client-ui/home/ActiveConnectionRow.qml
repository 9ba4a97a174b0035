import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// One live connection on the home page: the host with the matched rule and
// proxy chain under it, the download and upload figures on the right; a
// click opens the connections page. The texts are bindings on the model
// row, so a new figure each second changes them in place.
Item {
    id: row

    property string host: ""
    property string details: ""
    property string download: ""
    property string upload: ""
    property string connection_id: ""
    property bool separator: false
    readonly property real content_height: Math.max(main_column.height, traffic_column.height)

    signal opened(string connection_id)

    implicitHeight: Math.max(64, content_height + 16)
    height: implicitHeight

    Item {
        id: content
        y: (row.height - row.content_height) / 2
        width: row.width
        height: row.content_height

        Column {
            id: main_column
            y: (content.height - height) / 2
            width: Math.max(0, (content.width - 10) / 2 + Math.max(0, preferred - traffic_column.preferred) / 2)
            readonly property real preferred: Math.max(host_text.implicitWidth, detail_text.implicitWidth)
            spacing: 5
            BodyText {
                id: host_text
                objectName: "row_host"
                width: parent.width
                text: row.host
                font_size: Theme.text_scale * 14
                font_weight: 500
            }
            SecondaryText {
                id: detail_text
                objectName: "row_detail"
                width: parent.width
                text: row.details
                font_size: Theme.text_scale * 12
            }
        }
        Column {
            id: traffic_column
            readonly property real preferred: Math.max(download_text.implicitWidth, upload_text.implicitWidth)
            x: main_column.width + 10
            y: (content.height - height) / 2
            width: Math.max(0, content.width - 10 - main_column.width)
            spacing: 5
            SecondaryText {
                id: download_text
                objectName: "row_download"
                width: parent.width
                text: "↓ " + row.download
                font_size: Theme.text_scale * 12
                horizontalAlignment: Text.AlignRight
            }
            SecondaryText {
                id: upload_text
                objectName: "row_upload"
                width: parent.width
                text: "↑ " + row.upload
                font_size: Theme.text_scale * 12
                horizontalAlignment: Text.AlignRight
                color: Theme.muted
            }
        }
    }
    Loader {
        active: row.separator
        y: row.height - 1
        width: row.width
        height: 1
        sourceComponent: DividerLine {}
    }
    MouseArea {
        anchors.fill: parent
        enabled: AppState.dialog_kind === 0 && !AppState.notice_blocking
        cursorShape: Qt.PointingHandCursor
        onClicked: row.opened(row.connection_id)
    }
}
