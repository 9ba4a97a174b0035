import QtQuick

// One notice of the content column: exists while `active`; its cell is the
// card's height plus 16 (at least 38), the card centred in it at x 24.
Item {
    id: cell

    property bool active: false
    property Component card: null

    visible: loader.active
    height: visible ? Math.max(loader.height + 16, 38) : 0

    Loader {
        id: loader
        x: 24
        y: (cell.height - height) / 2
        active: cell.active && cell.card !== null
        sourceComponent: cell.card
    }
}
