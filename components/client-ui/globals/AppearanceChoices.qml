pragma Singleton
import QtQuick

// The appearance choices of the settings page: their labels and which one
// is in effect (0 follow the system, 1 light, 2 dark, 3 Christmas, 4 the
// stored theme pack).
QtObject {
    readonly property string custom_theme_label: Theme.pack_name !== ""
                                                 ? Theme.pack_name : qsTr("自定义主题", "Custom theme")
    readonly property var choices: [
        Theme.holiday_themes ? qsTr("跟随系统与节日", "System & holidays") : qsTr("跟随系统", "Follow system"),
        qsTr("浅色", "Light"), qsTr("深色", "Dark"), qsTr("圣诞主题", "Christmas")
    ]
    readonly property int selected_index: Theme.pack_loaded ? 4
                                        : Theme.art_active ? (Theme.seasonal_index === 2 ? 3 : 0)
                                        : Theme.appearance_mode === 2 ? 0
                                        : Theme.appearance_mode === 1 ? 1 : 2
}
