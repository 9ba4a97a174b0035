pragma Singleton
import QtQuick

// The six accent choices, in this order (hidden global): Theme picks its
// accent, accent wash and primary colour from these lists by accent_index.
QtObject {
    readonly property var names: [
        qsTr("陶土", "Terracotta"), qsTr("蓝色", "Blue"), qsTr("紫色", "Purple"),
        qsTr("玫红", "Rose"), qsTr("琥珀", "Amber"), qsTr("石墨", "Graphite")
    ]
    readonly property var light_accents: ["#c6613f", "#2563eb", "#7c3aed", "#be185d", "#b45309", "#475569"]
    readonly property var dark_accents: ["#e49a7f", "#93c5fd", "#c4b5fd", "#f9a8d4", "#fcd34d", "#cbd5e1"]
    readonly property var dark_washes: ["#49352d", "#233a56", "#362c50", "#49283d", "#433726", "#334155"]
    readonly property var light_washes: ["#faeee8", "#eff6ff", "#f3e8ff", "#fdf2f8", "#fffbeb", "#f1f5f9"]
}
