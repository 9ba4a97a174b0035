import QtQuick
import Vantrell.Globals

// Ink text: the body style whose layout settings are fixed (it wraps at
// word boundaries and never elides), exposing only its text, width, colour,
// size and weight.
BodyText {
    wrapMode: Text.Wrap
    elide: Text.ElideNone
}
