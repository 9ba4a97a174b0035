import QtQuick
import QtQuick.Shapes
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The proxy power button at the top of the sidebar: a 30 x 30 circle with
// the power glyph and a soft glow (accented while the proxy is active). It
// switches the proxy off while the core runs and on otherwise; dimmed and
// inert while start-up is pending, the host is busy, a dialog or a
// blocking notice is up, or Claude protection holds the proxy off.
Item {
    id: group

    required property var host

    readonly property bool active: host.proxy_active
    readonly property bool button_enabled: (AppState.core_running || AppState.proxy_enabled)
                                           && !AppState.busy
                                           && (AppState.proxy_enabled
                                               || !(AppState.protection_on || AppState.protection_pending))
                                           && AppState.dialog_kind === 0
                                           && !AppState.notice_blocking
    readonly property string label: active ? qsTr("关闭代理", "Disable proxy")
                                  : AppState.proxy_enabled ? qsTr("重启内核", "Restart core")
                                  : qsTr("连接代理", "Enable proxy")

    property color background: Theme.art_active
                               ? (active ? Theme.palette.primary_bottom : Theme.accent_wash)
                               : (active ? Theme.primary : Theme.surface)
    property color border_colour: focus_area.activeFocus ? Theme.ink
                                : active ? (Theme.art_active ? Theme.trim : Theme.primary)
                                : (Theme.art_active ? Theme.muted : Theme.line)
    Behavior on background {
        enabled: Motion.animations_active
        ColorAnimation { duration: 160 }
    }
    Behavior on border_colour {
        enabled: Motion.animations_active
        ColorAnimation { duration: 160 }
    }

    function toggle_proxy() {
        if (AppState.proxy_enabled)
            Bridge.action(4, "", "")
        else
            Bridge.action(6, AppState.proxy_mode_index === 2 ? "0" : "2", "")
    }

    width: 30
    height: 30
    opacity: button_enabled ? 1.0 : 0.45
    Behavior on opacity {
        enabled: Motion.animations_active
        NumberAnimation { duration: 160 }
    }

    // The glow: the button's own circle casting a soft shadow.
    DropShadow {
        x: -margin
        y: -margin
        width: group.width + 2 * margin
        height: group.height + 2 * margin
        radius: 15
        blur: group.active ? 16 : 4
        offset_y: 3
        color: group.active ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                                      Theme.primary.a * 0.25)
                            : "#10000000"
    }

    Rectangle {
        id: button
        anchors.fill: parent
        radius: 15
        color: group.background
        border.width: Theme.art_active ? 2 : 1
        border.color: group.border_colour

        Accessible.role: Accessible.Button
        Accessible.name: group.label
        Accessible.onPressAction: {
            if (group.button_enabled)
                group.toggle_proxy()
        }

        // Art mode: a blob and a ring behind the glyph.
        Loader {
            active: Theme.art_active
            x: 2
            y: 2
            width: 25
            height: 25
            sourceComponent: Shape {
                id: blob
                // The blob is drawn in its 52-unit box scaled onto 25 x 25
                // (inset by half the 1 px outline), so the gradient and the
                // path share one coordinate space; the outline stays 1 px.
                readonly property color middle: group.active ? Theme.primary : Theme.accent_wash
                readonly property color outer: group.active ? Theme.palette.primary_bottom : Theme.inset
                width: 52
                height: 52
                antialiasing: true
                transform: [
                    Scale { xScale: 25 / 52; yScale: 25 / 52 },
                    Translate { x: 0.5; y: 0.5 }
                ]
                ShapePath {
                    strokeWidth: 52 / 25
                    strokeColor: group.active ? Theme.trim : Theme.muted
                    fillGradient: RadialGradient {
                        centerX: 26; centerY: 26; centerRadius: 26
                        focalX: 26; focalY: 26
                        GradientStop { position: 0; color: Qt.lighter(blob.middle, group.active ? 1.15 : 1.3) }
                        GradientStop { position: 0.65; color: blob.middle }
                        GradientStop { position: 1; color: blob.outer }
                    }
                    PathSvg {
                        path: "M25 1C35 -1 43 5 47 11Q54 21 50 33C48 44 39 46 32 50C22 56 9 49 5 42Q-1 35 2 24C0 15 7 8 13 5Q19 1 25 1Z"
                    }
                }
            }
        }
        Loader {
            active: Theme.art_active
            x: 4.5
            y: 4.5
            width: 21
            height: 21
            sourceComponent: Rectangle {
                color: "transparent"
                radius: 10.5
                border.width: 1
                border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 125 / 255)
            }
        }

        PowerIcon {
            x: 8.7
            y: 8.7
            width: 12.6
            height: 12.6
            color: Theme.art_active ? Theme.ink : (group.active ? "#ffffff" : Theme.secondary)
        }

        FocusArea {
            id: focus_area
            anchors.fill: parent
            enabled: group.button_enabled
            onActivated: group.toggle_proxy()
        }
        MouseArea {
            anchors.fill: parent
            enabled: group.button_enabled
            cursorShape: Qt.PointingHandCursor
            onClicked: {
                focus_area.forceActiveFocus(Qt.MouseFocusReason)
                group.toggle_proxy()
            }
        }
    }
}
