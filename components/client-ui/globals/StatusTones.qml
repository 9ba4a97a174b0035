pragma Singleton
import QtQuick

// The status-tone brush of the status views (hidden, functions only).
QtObject {
    // A solid colour for a status level: 1 good, 2 attention, 3 bad,
    // 4 muted, anything else the ink colour. Tones are numbers; equal within
    // 0.000001, first match wins.
    function tone_brush(tone) {
        if (Math.abs(tone - 1) < 0.000001)
            return Theme.success
        if (Math.abs(tone - 2) < 0.000001)
            return Theme.warning
        if (Math.abs(tone - 3) < 0.000001)
            return Theme.danger
        if (Math.abs(tone - 4) < 0.000001)
            return Theme.muted
        return Theme.ink
    }
}
