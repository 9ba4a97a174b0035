import QtQuick

// An invisible pointer area over the whole window that takes every press,
// release, move and wheel turn and does nothing with them, so that nothing
// under it can be clicked, hovered or scrolled.
MouseArea {
    anchors.fill: parent
    hoverEnabled: true
    acceptedButtons: Qt.AllButtons
    onWheel: wheel => wheel.accepted = true
}
