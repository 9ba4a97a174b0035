import QtQuick

// One conditional header action: exists while `active`, takes the size of
// its button, and leaves no gap in the row while absent.
Loader {
    property Component button: null

    visible: active
    sourceComponent: button
}
