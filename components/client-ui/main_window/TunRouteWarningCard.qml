import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The TUN route warning: the host's warning in amber with the diagnostics
// buttons, which send the warning as the origin of the report.
NoticeCard {
    id: card

    content_height: 16 + message.implicitHeight + 8 + diagnostics.implicitHeight + 16

    InkText {
        id: message
        x: 16
        y: 16
        width: Math.max(card.width - 32, 0)
        text: AppState.update_notice_text
        color: Theme.dark ? "#e2b464" : "#a2641a"
    }
    DiagnosticsActions {
        id: diagnostics
        x: 16
        y: 16 + message.implicitHeight + 8
        width: card.width - 32
        origin: AppState.update_notice_text
    }
}
