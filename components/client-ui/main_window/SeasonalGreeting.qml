import QtQuick
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The seasonal greeting over the whole window: the pack's emblem, the
// wordmark and badge, the illustration, a title and two lines, a "Don't
// show again" switch, "Close" and "Visit website". Every way out goes
// through the main window's `close_greeting`.
FocusScope {
    id: greeting

    required property var host

    readonly property real card_width: Math.min(width - 24, 450)
    readonly property real card_height: Math.min(height - 24, column.implicitHeight + footer.implicitHeight)
    readonly property real content_width: card_width - 32
    readonly property bool interactive: !FocusRequest.modal_open() && !FocusRequest.notice_blocking()
    property int focus_index: -1

    function focus_control(index) {
        focus_index = index
        if (index === 0)
            switch_focus.forceActiveFocus(Qt.TabFocusReason)
        else
            (index === 1 ? close_button : visit_button).take_keyboard_focus()
    }

    anchors.fill: parent
    focus: true
    Component.onCompleted: key_handler.forceActiveFocus()

    // Escape and Tab, which no control takes, are the dialog's own.
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Escape) {
            greeting.host.close_greeting(false)
            event.accepted = true
        } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
            const back = event.key === Qt.Key_Backtab || (event.modifiers & Qt.ShiftModifier)
            const next = greeting.focus_index < 0 ? (back ? 2 : 0)
                                                  : (greeting.focus_index + (back ? 2 : 1)) % 3
            greeting.focus_control(next)
            event.accepted = true
        }
    }

    // The backdrop swallows every click outside the card.
    Rectangle {
        anchors.fill: parent
        color: "#bd030e17"
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            hoverEnabled: true
            onWheel: wheel => wheel.accepted = true
        }
    }
    // Keys no control took stop here, so nothing reaches the pages below.
    Item {
        id: key_handler
        anchors.fill: parent
        focus: true
        Keys.onPressed: event => event.accepted = true
    }

    DropShadow {
        x: card.x - margin
        y: card.y - margin
        width: card.width + 2 * margin
        height: card.height + 2 * margin
        radius: 16
        blur: 6
        offset_y: 1
        color: Theme.art_active ? "#4d020c21" : Theme.dark ? "#18000000" : "#08000000"
    }

    BrushBox {
        id: card
        x: (greeting.width - greeting.card_width) / 2
        y: (greeting.height - greeting.card_height) / 2
        width: greeting.card_width
        height: greeting.card_height
        radius: 16
        border.width: 1
        border.color: Theme.trim
        top_color: Theme.art_active ? Theme.palette.panel_top : Theme.surface
        bottom_color: Theme.art_active ? Theme.palette.panel_bottom : Theme.surface
        animated: Motion.animate
        duration: 200
        clip: true

        Loader {
            active: Theme.art_active && greeting.card_height >= 40
            x: 3
            y: 3
            width: card.width - 6
            height: card.height - 6
            sourceComponent: Rectangle {
                color: "transparent"
                radius: 13
                border.width: 1
                border.color: Theme.subtle_line
            }
        }

        Flickable {
            id: scroller
            x: 0
            y: 0
            width: card.width
            height: card.height - footer.implicitHeight
            contentWidth: width
            contentHeight: column.implicitHeight
            boundsBehavior: Flickable.StopAtBounds
            flickableDirection: Flickable.VerticalFlick
            clip: true

            Column {
                id: column
                x: 16
                width: greeting.content_width
                topPadding: 16
                bottomPadding: 16
                spacing: 10

                Item {
                    width: greeting.content_width
                    height: 42
                    ArtImage {
                        x: 0
                        width: 42
                        height: 42
                        image: Theme.art_active ? Theme.art_cat : undefined
                        source: Theme.art_active ? "" : "qrc:/qt/qml/Vantrell/MainWindow/assets/vantrell.png"
                        tint: Theme.art_active ? undefined : Theme.accent
                        Accessible.role: Accessible.Graphic
                    }
                    BrandMark {
                        x: 50
                        y: (42 - height) / 2
                        width: 142
                        height: 29
                    }
                    ThemeFill {
                        x: greeting.content_width - 54
                        y: (42 - height) / 2
                        width: 54
                        height: 33
                    }
                }
                Loader {
                    active: greeting.height >= 500
                    visible: active
                    width: greeting.content_width
                    height: item ? item.implicitHeight : 0
                    sourceComponent: ArtworkBanner { width: greeting.content_width }
                }
                StrongText {
                    width: greeting.content_width
                    text: qsTr("圣诞快乐！", "Merry Christmas!")
                    font_size: Theme.text_scale * 22
                    color: Theme.accent
                    wrapMode: Text.Wrap
                    elide: Text.ElideNone
                }
                InkText {
                    width: greeting.content_width
                    text: qsTr("愿这个冬天，温暖与好消息都能准时送达。",
                               "May warmth and good news find their way to you this winter.")
                }
                InkText {
                    width: greeting.content_width
                    color: Theme.secondary
                    text: qsTr("官网也换上了圣诞新装，欢迎来看看。",
                               "Our website has dressed up for Christmas too. Come take a look.")
                }
            }
        }

        Column {
            id: footer
            x: 16
            y: card.height - implicitHeight
            width: greeting.content_width
            spacing: 10
            bottomPadding: 16

            Rectangle {
                id: opt_out_row
                width: greeting.content_width
                height: Math.max(opt_out_label.implicitHeight + 8, 44)
                radius: 8
                border.width: 1
                border.color: greeting.focus_index === 0 ? Theme.accent : "transparent"
                color: "transparent"

                Accessible.role: Accessible.CheckBox
                Accessible.name: opt_out_label.text
                Accessible.checkable: true
                Accessible.checked: greeting.host.greeting_dont_show_again
                Accessible.onPressAction: greeting.host.greeting_dont_show_again = !greeting.host.greeting_dont_show_again

                MouseArea {
                    anchors.fill: parent
                    enabled: greeting.interactive
                    cursorShape: Qt.PointingHandCursor
                    onClicked: greeting.host.greeting_dont_show_again = !greeting.host.greeting_dont_show_again
                    ElementTagLoader {
                        target: opt_out_row
                        element_id: "seasonal-greeting-opt-out"
                    }
                }

                Rectangle {
                    id: track
                    x: 6
                    anchors.verticalCenter: parent.verticalCenter
                    width: 40
                    height: 24
                    radius: 12
                    color: greeting.host.greeting_dont_show_again ? Theme.primary : Theme.muted
                    Behavior on color {
                        enabled: Motion.animate
                        ColorAnimation { duration: 160 }
                    }
                    Rectangle {
                        x: greeting.host.greeting_dont_show_again ? 19 : 3
                        y: 3
                        width: 18
                        height: 18
                        radius: 9
                        color: "#ffffff"
                        Behavior on x {
                            enabled: Motion.animate
                            NumberAnimation { duration: 160; easing.type: Easing.Bezier; easing.bezierCurve: [0, 0, 0.58, 1, 1, 1] }
                        }
                    }
                    FocusArea {
                        id: switch_focus
                        anchors.fill: parent
                        enabled: greeting.interactive
                        onActivated: greeting.host.greeting_dont_show_again = !greeting.host.greeting_dont_show_again
                    }
                    MouseArea {
                        anchors.fill: parent
                        enabled: greeting.interactive
                        cursorShape: Qt.PointingHandCursor
                        onClicked: {
                            switch_focus.take_pointer_focus()
                            greeting.focus_index = 0
                            greeting.host.greeting_dont_show_again = !greeting.host.greeting_dont_show_again
                        }
                    }
                }
                InkText {
                    id: opt_out_label
                    x: 56
                    width: parent.width - 62
                    anchors.verticalCenter: parent.verticalCenter
                    text: qsTr("以后不再显示", "Don't show again")
                }
            }

            Row {
                id: buttons
                anchors.right: parent.right
                spacing: 8
                readonly property real button_height: Math.max(Theme.text_scale * 15 * 1.5 + 10, 48)

                CompactButton {
                    id: close_button
                    text: qsTr("关闭", "Close")
                    element_id: "seasonal-greeting-close"
                    variant: "outlined"
                    label_size: Theme.text_scale * 15
                    enabled: greeting.interactive
                    width: Math.max(text_width + 28, 68)
                    height: buttons.button_height
                    onClicked: greeting.host.close_greeting(false)
                }
                CompactButton {
                    id: visit_button
                    text: qsTr("访问官网", "Visit website")
                    element_id: "seasonal-greeting-website"
                    variant: "primary"
                    label_size: Theme.text_scale * 15
                    enabled: greeting.interactive
                    width: Math.max(text_width + 28, 68)
                    height: buttons.button_height
                    onClicked: greeting.host.close_greeting(true)
                }
            }

            ListColumn {
                length: 16
            }
        }
    }
}
