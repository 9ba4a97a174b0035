import QtQuick
import QtQuick.Layouts
import Vantrell.Globals
import Vantrell.State

// The single-line text field of the dialogs.
//
// Its text is two-way bound to one AppState text property (named by
// `state_property`): typing writes the property at once and then reports the
// complete text with `edit_code`, one action per edit, with no check in the
// UI. Text an input method is still composing is not part of the text until
// it is committed. Return sends confirm_top_dialog (128) while the open
// dialog may be confirmed and the desktop program is neither busy nor
// quitting. A host focus request whose target is `focus_name` moves the
// keyboard focus into the field; nothing else focuses it by itself.
//
// The text scrolls sideways inside the frame, one pixel wider than the text
// so that the caret fits after the last character, and the caret is kept in
// view. The field is max(100, dialog width - 56) wide and
// max(36, 15 x 1.5 x text scale + 10) high.
Item {
    id: field

    property string state_property: ""
    property string placeholder: ""
    property string element_id: ""
    property string focus_name: ""
    property int edit_code: -1
    // The dialog layer's card width; 0 where no dialog layer is reachable.
    property real dialog_width: 0

    readonly property string text: state_property !== "" ? AppState[state_property] : ""
    readonly property real field_width: Math.max(100, dialog_width - 48 - 8)
    readonly property real field_height: Math.max(36, Theme.text_scale * 15 * 1.5 + 10)
    readonly property real text_area_width: field_width - 24
    readonly property real text_height: input.implicitHeight
    readonly property real content_width: Math.max(input.contentWidth + 1, text_area_width)
    readonly property real min_scroll_x: text_area_width - content_width
    readonly property real scroll_x: -viewport.contentX
    readonly property bool input_focused: input.activeFocus
    readonly property string preedit_text: input.preeditText
    // A pasted text is kept whole up to what one action can carry through
    // the pipe (a frame holds 8 MiB; a UTF-16 unit takes at most 3 bytes of
    // UTF-8, and 64 KiB stay for the rest of the action). The toolkit's own
    // default would cut a paste at 32767 characters without a word.
    readonly property int length_limit: Math.floor((8388608 - 65536) / 3)

    // Reports an edit: `edited_text` is the text read back from AppState.
    signal edited(string edited_text)
    // Return or Enter in the field.
    signal accepted()

    // Replaces the text from outside the keyboard path (assistive
    // technology); reported like typing.
    function set_text(value) {
        write_and_report(value)
    }
    function set_selection(start, end) {
        input.select(start, end)
    }

    function write_and_report(value) {
        if (state_property !== "")
            AppState[state_property] = value
        edited(state_property !== "" ? AppState[state_property] : value)
    }

    function keep_caret_visible() {
        const caret = input.cursorRectangle
        if (caret.x < viewport.contentX)
            viewport.contentX = caret.x
        else if (caret.x + caret.width > viewport.contentX + viewport.width)
            viewport.contentX = caret.x + caret.width - viewport.width
    }

    onEdited: edited_text => Bridge.action(edit_code, edited_text, "")
    onAccepted: {
        if (AppState.dialog_active && !AppState.busy && !AppState.form_busy)
            Bridge.action(128, "", "")
    }
    onMin_scroll_xChanged: viewport.contentX = Math.min(-min_scroll_x, Math.max(viewport.contentX, 0))

    enabled: !FocusRequest.input_locked()
    width: field_width
    height: field_height
    implicitWidth: field_width
    implicitHeight: field_height
    Layout.minimumWidth: 100
    Layout.fillWidth: true
    Layout.minimumHeight: field_height
    Layout.maximumHeight: field_height

    Connections {
        target: AppState
        function onFocus_serialChanged() {
            if (field.focus_name !== "" && AppState.focus_target === field.focus_name)
                input.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 6
        border.width: 1
        color: Theme.surface
        border.color: input.activeFocus ? Theme.accent : Theme.line
        Behavior on color {
            enabled: Motion.animate
            ColorAnimation { duration: 100 }
        }
        Behavior on border.color {
            enabled: Motion.animate
            ColorAnimation { duration: 100 }
        }

        ElementTagLoader {
            target: frame
            element_id: field.element_id
        }

        Flickable {
            id: viewport
            x: 12
            // The cap height of the text is centred in the frame.
            y: (field.field_height + cap_metrics.tightBoundingRect.height) / 2 - font_metrics.ascent
            width: field.text_area_width
            height: field.text_height
            contentWidth: field.content_width
            contentHeight: field.text_height
            flickableDirection: Flickable.HorizontalFlick
            boundsBehavior: Flickable.StopAtBounds
            interactive: field.enabled
            clip: true

            TextInput {
                id: input
                width: field.content_width
                height: field.text_height
                text: field.text
                enabled: field.enabled
                activeFocusOnTab: true
                selectByMouse: true
                maximumLength: field.length_limit
                font.pixelSize: Theme.text_scale * 15
                color: Theme.ink
                selectionColor: Theme.primary
                selectedTextColor: "#ffffff"
                verticalAlignment: TextInput.AlignVCenter
                Accessible.name: ""
                Accessible.description: field.text

                onTextEdited: field.write_and_report(text)
                onCursorRectangleChanged: field.keep_caret_visible()
                // Return never reaches the dialog behind the field: the field
                // answers it itself.
                Keys.onReturnPressed: event => {
                    event.accepted = true
                    field.accepted()
                }
                Keys.onEnterPressed: event => {
                    event.accepted = true
                    field.accepted()
                }
            }
        }

        SecondaryText {
            id: placeholder
            x: 12
            y: 0
            width: field.text_area_width
            height: field.field_height
            text: field.placeholder
            font_size: Theme.text_scale * 15
            color: Theme.muted
            visible: field.text === "" && input.preeditText === ""
        }
    }

    FontMetrics {
        id: font_metrics
        font: placeholder.font
    }
    TextMetrics {
        id: cap_metrics
        font: placeholder.font
        text: "H"
    }
}
