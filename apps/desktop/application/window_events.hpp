#pragma once

// The main window's reports and the geometry protocol: after the window
// opens, or after the user asks for a new size in the settings, the host
// drives the window to the wanted size, checks what it really took, nudges
// it at most twice, and keeps the window-state store current through a
// debounced save.

#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

inline constexpr float kMinimumWindowWidthPx = 800;
inline constexpr float kMinimumWindowHeightPx = 450;
inline constexpr float kLargestWindowSidePx = 16384;
// Corrective attempts after the first size command.
inline constexpr std::uint32_t kGeometryAttempts = 2;

// The window events of this module (geometry targets, checks, retries,
// observations, size reports and saves, and the window's own reports: a
// close hides the window to the tray, waits once while the tray starts, and
// quits otherwise); none: not one of them.
std::optional<Task> handle_window_event(Application& app, AppEvent& event);

// Writes both numbers as decimal texts into the size inputs, unless a
// restore is pending or a number is not a positive finite value.
void set_window_size_inputs(Application& app, float width, float height);

// Restarts the 350 ms save timer for `window` (nothing while quitting).
Task schedule_window_state_save(Application& app, WindowId window);

// Retires every geometry check and the pending save: a new target, a hidden
// window or the quit.
void retire_window_geometry(Application& app);

}  // namespace vantrell::desktop
