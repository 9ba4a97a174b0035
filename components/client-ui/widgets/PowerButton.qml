import QtQuick
import QtQuick.Shapes
import Vantrell.Globals
import Vantrell.State
import Vantrell.Widgets

// The proxy power button: a circle with the power glyph and a soft glow
// (accented while the proxy is active). It switches the proxy off while the
// core runs and on otherwise; dimmed and inert while start-up is pending,
// the host is busy, a dialog or a blocking notice is up, or Claude
// protection holds the proxy off. The sidebar shows it 30 across, the home
// page's status card 56; the art-mode blob and ring scale with it.
Item {
    id: group

    // The proxy is on: the core runs with a proxy mode other than off.
    property bool active: AppState.proxy_enabled && AppState.proxy_mode_index !== 2
    property real diameter: 30
    // The label while the core runs with the proxy switched off.
    property string restart_label: qsTr("重启内核", "Restart core")
    // Art mode: the blob's box (its path is drawn in a 52-unit box scaled
    // onto `blob_inner`, inset by half its 1 px outline) and the ring.
    property real blob_size: diameter - 4
    property real blob_inner: blob_size - 1
    property real ring_size: diameter * 0.7
    property real ring_radius: ring_size / 2 + 0.08

    readonly property bool button_enabled: (AppState.core_running || AppState.proxy_enabled)
                                           && !AppState.busy
                                           && (AppState.proxy_enabled
                                               || !(AppState.protection_on || AppState.protection_pending))
                                           && AppState.dialog_kind === 0
                                           && !AppState.notice_blocking
    readonly property string label: active ? qsTr("关闭代理", "Disable proxy")
                                  : AppState.proxy_enabled ? restart_label
                                  : qsTr("连接代理", "Enable proxy")
    readonly property bool focused: focus_area.activeFocus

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

    width: diameter
    height: diameter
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
        radius: group.diameter / 2
        blur: group.active ? 16 : 4
        offset_y: 3
        color: group.active ? Qt.rgba(Theme.primary.r, Theme.primary.g, Theme.primary.b,
                                      Theme.primary.a * 0.25)
                            : "#10000000"
    }

    Rectangle {
        id: button
        anchors.fill: parent
        radius: group.diameter / 2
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
            width: group.blob_size
            height: group.blob_size
            sourceComponent: Shape {
                id: blob
                // The gradient and the path share the 52-unit box; the
                // outline stays 1 px at every size.
                readonly property color middle: group.active ? Theme.primary : Theme.accent_wash
                readonly property color outer: group.active ? Theme.palette.primary_bottom : Theme.inset
                width: 52
                height: 52
                antialiasing: true
                transform: [
                    Scale { xScale: group.blob_inner / 52; yScale: group.blob_inner / 52 },
                    Translate { x: 0.5; y: 0.5 }
                ]
                ShapePath {
                    strokeWidth: 52 / group.blob_inner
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
            x: (group.diameter - group.ring_size) / 2
            y: (group.diameter - group.ring_size) / 2
            width: group.ring_size
            height: group.ring_size
            sourceComponent: Rectangle {
                color: "transparent"
                radius: group.ring_radius
                border.width: 1
                border.color: Qt.rgba(Theme.ink.r, Theme.ink.g, Theme.ink.b, 125 / 255)
            }
        }

        PowerIcon {
            x: group.diameter * 0.29
            y: group.diameter * 0.29
            width: group.diameter * 0.42
            height: group.diameter * 0.42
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
