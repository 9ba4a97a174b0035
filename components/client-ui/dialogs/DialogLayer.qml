import QtQuick
import QtQuick.Layouts
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The one place where the main window shows a dialog: over the whole
// window, one dialog at a time, as a modal card centred in the window or as
// a side panel docked at the right below the title bar (the connection
// details, 10, and the rule details, 15).
//
// Which dialog is shown, its texts and the fade come from the main window
// (`host`): the desktop program's dialog by AppState.dialog_kind, or one of
// the YAML document's two questions (14, 16), kept with their last texts
// while the layer fades out. The card has the title, a scrolling body (the
// subject and message lines and the dialog's own body), the problem message
// with the diagnostics buttons, and the footer: the copy button of the
// detail dialogs, the close-connection button, the close button and the
// action button. Nothing here decides anything: the buttons send
// cancel_top_dialog (129) and confirm_top_dialog (128) or answer the YAML
// questions, and the next snapshot shows what the desktop program made of
// it.
//
// Keyboard: a modal card takes the focus when it opens (and hands it back
// to where it was when it closes) and keeps Tab inside itself; Return
// where no control of the card uses it activates the action button. Escape
// reaches the main window, which closes the dialog through `dismiss`.
Item {
    id: dialog_layer

    required property var host
    // The bodies of the desktop program's dialogs that other features build,
    // by dialog kind (a Component each); the connection details (10) and the
    // rule details (15) are built in.
    property var body_components: ({})

    // ---- what is shown ---------------------------------------------------------
    readonly property int active_dialog: host.effective_dialog_kind
    readonly property int shown_dialog: host.shown_dialog_kind
    readonly property bool dialog_open: active_dialog !== 0
    readonly property bool side_panel: shown_dialog === 10 || shown_dialog === 15
    readonly property string current_title: dialog_open ? host.dialog_title_text : host.shown_dialog_title
    readonly property string current_message: dialog_open ? host.dialog_message_text
                                                          : host.shown_dialog_message
    readonly property string current_action_label: dialog_open ? host.dialog_confirm_label
                                                               : host.shown_dialog_confirm
    readonly property string dialog_identity: String(shown_dialog) + "/" + host.shown_dialog_title + "/"
        + host.shown_dialog_message + (shown_dialog === 15 ? "/" + host.shown_dialog_detail : "")

    // ---- geometry ----------------------------------------------------------------
    readonly property real appear_progress: host.dialog_appear_progress
    readonly property real window_width: host.width
    readonly property real window_height: host.height
    readonly property real dialog_width: {
        let wanted = shown_dialog === 11 || shown_dialog === 13 ? 700 : 600
        if (side_panel)
            wanted = Math.max(Theme.text_scale * 360,
                              (shown_dialog === 10 ? 3 : 2) * host.dialog_button_width + 64)
        return Math.min(window_width - 48, wanted)
    }
    readonly property real body_width: Math.max(0, dialog_width - 48)
    readonly property real title_height: title.implicitHeight
    readonly property bool hint_shown: AppState.dialog_text_c !== ""
    readonly property real hint_height: hint_shown && hint_loader.item ? hint_loader.item.implicitHeight : 0
    readonly property real footer_height: footer.implicitHeight
    // Everything of the card but the body: paddings, title, gaps, the
    // problem message and the footer.
    readonly property real frame_height: 24 + title_height + 16 + 16
                                         + (hint_shown ? hint_height + 16 : 0) + footer_height + 24
    readonly property real content_height: content.implicitHeight
    readonly property real dialog_height: side_panel ? window_height - 44
                                                     : Math.min(window_height - 48, frame_height + content_height)
    readonly property real body_height: Math.max(0, dialog_height - frame_height)
    readonly property real scroll_height: Math.max(body_height, content_height)
    readonly property real min_scroll_y: Math.min(0, body_height - scroll_height)
    readonly property real dialog_radius: side_panel ? 0 : 18
    readonly property real dialog_x: side_panel ? window_width - dialog_width + (1 - appear_progress) * 32
                                                : (window_width - dialog_width) / 2
    readonly property real dialog_y: side_panel ? 44
                                                : (window_height - dialog_height) / 2 + (1 - appear_progress) * 8
    readonly property point card_position: Qt.point(dialog_x, dialog_y)
    // The body's scroll offset: 0 at the top, negative scrolled down.
    readonly property real scroll_offset: -body_view.contentY

    // ---- the close and action buttons ----------------------------------------------
    // The close button's action (also Escape's): the YAML questions are
    // answered here, the desktop program's dialogs are asked to cancel.
    function dismiss() {
        if (!close_button.enabled)
            return
        if (shown_dialog === 14)
            YamlDocument.cancel_page_request()
        else if (shown_dialog === 16)
            YamlDocument.stop_external_prompt = false
        else
            Bridge.action(129, "", "")
    }
    // The action button's action, as the key that accepts the dialog.
    function confirm() {
        if (confirm_loader.item === null || !confirm_loader.item.enabled)
            return false
        confirm_loader.item.activate()
        return true
    }
    function run_confirm_action() {
        if (shown_dialog === 14) {
            YamlDocument.commit_page()
        } else if (shown_dialog === 16) {
            YamlDocument.stop_external_prompt = false
            YamlDocument.stop_external_editor()
        } else if (shown_dialog === 12) {
            Bridge.action(97, String(host.dialog_accent_index), "")
        } else {
            Bridge.action(128, "", "")
        }
    }

    // ---- scrolling ---------------------------------------------------------------
    function set_scroll_offset(offset) {
        if (body_view.contentY !== -offset)
            body_view.contentY = -offset
        if (AppState.scroll_offset_12 !== offset)
            AppState.scroll_offset_12 = offset
    }
    function clamp_scroll() {
        set_scroll_offset(Math.max(min_scroll_y, Math.min(scroll_offset, 0)))
    }
    function clamp_if_out_of_range() {
        if (scroll_offset < min_scroll_y || scroll_offset > 0)
            clamp_scroll()
    }
    onMin_scroll_yChanged: clamp_scroll()
    onDialog_identityChanged: set_scroll_offset(0)
    Connections {
        target: AppState
        function onScroll_offset_12Changed() {
            if (body_view.contentY !== -AppState.scroll_offset_12)
                body_view.contentY = -AppState.scroll_offset_12
            dialog_layer.clamp_if_out_of_range()
        }
        function onNotice_blockingChanged() {
            // A blocking notice over the dialog had the focus: it comes back
            // to the card.
            if (!AppState.notice_blocking && dialog_layer.traps_focus && !dialog_layer.inside(dialog_layer.Window.activeFocusItem))
                focus_holder.forceActiveFocus()
        }
    }
    // Pulls an offset restored from the view state into range once the card
    // has its size.
    Timer {
        id: clamp_timer
        interval: 1
        repeat: true
        running: dialog_layer.body_height > 0
        onTriggered: {
            running = false
            dialog_layer.clamp_scroll()
        }
    }

    // ---- keyboard focus ------------------------------------------------------------
    readonly property bool traps_focus: dialog_open && !side_panel && !AppState.notice_blocking
    property Item focus_return: null
    property Item focus_before: null

    function inside(item) {
        for (let it = item; it; it = it.parent)
            if (it === dialog_layer)
                return true
        return false
    }
    function take_focus() {
        const current = dialog_layer.Window.activeFocusItem
        if (current && !inside(current))
            focus_return = current
        focus_holder.forceActiveFocus()
    }
    // Once the page has taken in the closing (its controls enable
    // themselves again), the focus goes back to where it was before the
    // dialog opened, unless another dialog holds it by then.
    function give_focus_back() {
        const target = focus_return
        focus_return = null
        if (!inside(dialog_layer.Window.activeFocusItem))
            return
        const main_window = host
        Qt.callLater(() => {
            if (main_window.effective_dialog_kind !== 0)
                return
            if (target && target.visible && target.enabled)
                target.forceActiveFocus()
            else
                main_window.focus_main_window()
        })
    }
    // The last element of the card that Tab reaches.
    function last_focusable() {
        let last = focus_holder
        let item = focus_holder
        for (let i = 0; i < 256; ++i) {
            item = item.nextItemInFocusChain(true)
            if (!item || item === focus_holder || !inside(item))
                break
            last = item
        }
        return last
    }
    onDialog_openChanged: {
        if (!dialog_open)
            give_focus_back()
        else if (!side_panel)
            take_focus()
    }
    onSide_panelChanged: if (dialog_open && !side_panel) take_focus()
    Component.onCompleted: if (dialog_open && !side_panel) take_focus()
    Component.onDestruction: if (inside(dialog_layer.Window.activeFocusItem)) give_focus_back()
    // Tab stays in a modal card: leaving its last element goes back to the
    // first, and Backtab from the first goes to the last. The focus is moved
    // once the toolkit has finished its own move.
    Connections {
        target: dialog_layer.Window.window
        function onActiveFocusItemChanged() {
            const now = dialog_layer.Window.activeFocusItem
            const before = dialog_layer.focus_before
            dialog_layer.focus_before = now
            if (!dialog_layer.traps_focus || !now || dialog_layer.inside(now) || !dialog_layer.inside(before))
                return
            const target = before === focus_holder ? dialog_layer.last_focusable() : focus_holder
            const reason = before === focus_holder ? Qt.BacktabFocusReason : Qt.TabFocusReason
            const layer = dialog_layer
            Qt.callLater(() => {
                if (layer && layer.traps_focus)
                    target.forceActiveFocus(reason)
            })
        }
    }
    Keys.onReturnPressed: event => event.accepted = dialog_layer.dialog_open && dialog_layer.confirm()
    Keys.onEnterPressed: event => event.accepted = dialog_layer.dialog_open && dialog_layer.confirm()

    width: window_width
    height: window_height
    opacity: appear_progress

    Rectangle {
        id: backdrop
        anchors.fill: parent
        color: dialog_layer.side_panel ? "transparent" : "#65000000"

        Loader {
            anchors.fill: parent
            active: !dialog_layer.side_panel
            sourceComponent: DialogBarrier {}
        }

        // Holds the keyboard focus of a modal card, so that keys no longer
        // reach the page below; a click beside the card gives it back here.
        FocusScope {
            id: focus_holder
            objectName: "dialog_focus_holder"
            anchors.fill: parent
            enabled: dialog_layer.dialog_open && !dialog_layer.side_panel
            activeFocusOnTab: true

            MouseArea {
                anchors.fill: parent
                onPressed: focus_holder.forceActiveFocus(Qt.MouseFocusReason)
            }
        }

        DropShadow {
            x: dialog_layer.dialog_x - margin
            y: dialog_layer.dialog_y - margin
            width: dialog_layer.dialog_width + 2 * margin
            height: dialog_layer.dialog_height + 2 * margin
            radius: dialog_layer.dialog_radius
            blur: 32
            offset_y: 8
            color: Theme.art_active ? "#4d021921" : Theme.dark ? "#18000000" : "#08000000"
        }

        BrushBox {
            id: card
            objectName: "dialog_card"
            x: dialog_layer.dialog_x
            y: dialog_layer.dialog_y
            width: dialog_layer.dialog_width
            height: dialog_layer.dialog_height
            radius: dialog_layer.dialog_radius
            border.width: 1
            border.color: Theme.line
            top_color: Theme.art_active ? Theme.palette.panel_top : Theme.surface
            bottom_color: Theme.art_active ? Theme.palette.panel_bottom : Theme.surface
            animated: Motion.animate
            duration: 200
            Behavior on border.color {
                enabled: Motion.animate
                ColorAnimation { duration: 200 }
            }

            Loader {
                active: Theme.art_active && dialog_layer.dialog_height >= 40
                x: 3
                y: 3
                width: Math.max(dialog_layer.dialog_width - 6, 0)
                height: dialog_layer.dialog_height - 6
                sourceComponent: SubtleOutline { radius: dialog_layer.side_panel ? 0 : 15 }
            }

            Loader {
                active: dialog_layer.shown_dialog === 15
                x: dialog_layer.dialog_width / 2
                y: dialog_layer.dialog_height / 2
                sourceComponent: ElementTag {
                    element_id: "rule-details-panel"
                    bounds: [dialog_layer.card_position.x, dialog_layer.card_position.y, dialog_layer.dialog_width,
                             dialog_layer.dialog_height]
                }
            }

            StrongText {
                id: title
                objectName: "dialog_title"
                x: 24
                y: 24
                width: dialog_layer.body_width
                height: implicitHeight
                text: dialog_layer.current_title
                font_size: Theme.text_scale * 20
                wrapMode: Text.Wrap
                elide: Text.ElideNone
            }

            Flickable {
                id: body_view
                x: 24
                y: 24 + dialog_layer.title_height + 16
                width: dialog_layer.body_width
                height: dialog_layer.body_height
                contentWidth: dialog_layer.body_width
                contentHeight: dialog_layer.scroll_height
                contentY: -AppState.scroll_offset_12
                flickableDirection: Flickable.VerticalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                onContentYChanged: {
                    if (AppState.scroll_offset_12 !== -contentY)
                        AppState.scroll_offset_12 = -contentY
                    dialog_layer.clamp_if_out_of_range()
                }

                Column {
                    id: content
                    width: Math.max(0, dialog_layer.dialog_width - 56)
                    spacing: 12

                    Loader {
                        active: AppState.dialog_text_b !== ""
                        visible: active
                        width: content.width
                        sourceComponent: DialogSubjectRow {}
                    }
                    InkText {
                        objectName: "dialog_message"
                        visible: dialog_layer.current_message !== ""
                        width: content.width
                        text: dialog_layer.current_message
                    }
                    Loader {
                        id: body_loader
                        readonly property Component body: dialog_layer.shown_dialog === 10 ? detail_rows_body
                            : dialog_layer.shown_dialog === 15 ? row_menu_body
                            : dialog_layer.body_components[dialog_layer.shown_dialog] || null
                        active: body !== null
                        visible: active
                        width: content.width
                        sourceComponent: body
                    }
                }
            }

            Loader {
                id: hint_loader
                x: 24
                y: body_view.y + dialog_layer.body_height + 16
                width: dialog_layer.body_width
                active: dialog_layer.hint_shown
                visible: active
                sourceComponent: DiagnosticsHint { panel_width: dialog_layer.dialog_width }
            }

            RowLayout {
                id: footer
                x: 24
                y: dialog_layer.dialog_height - 24 - height
                width: dialog_layer.body_width
                height: implicitHeight
                spacing: 8

                Loader {
                    active: [10, 11, 13, 15].includes(dialog_layer.shown_dialog)
                    visible: active
                    sourceComponent: copy_button
                }
                Item {
                    Layout.fillWidth: true
                }
                Loader {
                    active: dialog_layer.shown_dialog === 10
                    visible: active
                    sourceComponent: DialogActionButton {
                        text: qsTr("关闭连接", "Close connection")
                        element_id: "dialog-close-connection"
                        style: "danger"
                        minimum_width: dialog_layer.host.dialog_button_width
                        available: AppState.close_dialog_connection !== "" && AppState.menu_rows.count > 0
                                   && !AppState.busy && !AppState.protection_on && !AppState.protection_pending
                        onClicked: Bridge.action(16, AppState.close_dialog_connection, "")
                    }
                }
                ActionButton {
                    id: close_button
                    objectName: "dialog_close_button"
                    size: "large"
                    text: dialog_layer.host.cancel_button_label
                    element_id: "dialog-dismiss"
                    minimum_width: dialog_layer.shown_dialog === 10 ? dialog_layer.host.dialog_button_width : 68
                    onClicked: dialog_layer.dismiss()
                }
                Loader {
                    id: confirm_loader
                    active: dialog_layer.current_action_label !== ""
                    visible: active
                    sourceComponent: DialogActionButton {
                        text: dialog_layer.current_action_label
                        element_id: dialog_layer.shown_dialog === 14 ? "yaml-discard-confirm"
                                  : dialog_layer.shown_dialog === 16 ? "yaml-stop-external-confirm"
                                  : "button:" + text
                        style: dialog_layer.shown_dialog === 14 || (dialog_layer.shown_dialog !== 16 && AppState.menu_flag)
                               ? "danger" : "primary"
                        available: dialog_layer.shown_dialog === 14 ? YamlDocument.discard_prompt
                                 : dialog_layer.shown_dialog === 16 ? YamlDocument.stop_external_prompt
                                 : AppState.dialog_active && !AppState.form_busy
                                   && (dialog_layer.shown_dialog === 12 || !AppState.protection_pending)
                        onClicked: dialog_layer.run_confirm_action()
                    }
                }
            }
        }
    }

    // Nothing of a closing card can be clicked while it fades out.
    Loader {
        anchors.fill: parent
        active: !dialog_layer.dialog_open
        sourceComponent: DialogBarrier {}
    }

    Component {
        id: detail_rows_body
        DetailRowsList { panel_width: dialog_layer.dialog_width }
    }
    Component {
        id: row_menu_body
        RowContextMenu {
            host: dialog_layer.host
            panel_width: dialog_layer.dialog_width
        }
    }
    Component {
        id: copy_button
        DialogActionButton {
            id: copy
            readonly property string label: dialog_layer.host.copy_button_label
            text: feedback.copied ? qsTr("已复制", "Copied") : label
            element_id: "dialog-copy"
            copied: feedback.copied
            minimum_width: dialog_layer.shown_dialog === 10 ? dialog_layer.host.dialog_button_width
                                                     : Math.max(88, dialog_layer.host.copy_label_width + 28)
            implicitWidth: minimum_width
            available: dialog_layer.shown_dialog !== 10 || AppState.menu_rows.count > 0
            onClicked: {
                feedback.start(Bridge.advance_copy_request_id())
                Bridge.action(131, AppState.copy_dialog_key, "")
            }

            CopyFeedback {
                id: feedback
                reported_key: AppState.copied_key
                failed: AppState.copied
                completed_serial: AppState.copied_serial
                target_key: AppState.copy_dialog_key
            }
            // The label the button has when it is not confirming a copy,
            // never drawn but read by assistive technology.
            Item {
                width: 0
                height: 0
                clip: true
                BodyText {
                    text: copy.label
                }
            }
        }
    }
}
