import QtQuick

// The dimming under a blocking notice: black at alpha 0x65 over the whole
// window, taking every pointer event so that the page below cannot be used.
Rectangle {
    anchors.fill: parent
    color: "#65000000"

    DialogBarrier {}
}
