#pragma once

// Quitting: typed work is never dropped silently, so quitting with unsaved
// edits first asks through the pending confirmation; the quit itself stops
// the host's own work and hands over to the host's exit, which saves the
// window state and stops the engine (the core's TUN off, the system proxy
// restored).

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// The confirmation kind of the quit question.
inline constexpr std::uint8_t kConfirmQuit = 36;

// Nothing typed would be lost: the import draft is closed or empty, the
// rules draft is saved, no rule editor is open, and an open profile dialog
// still shows (trimmed) what it was opened with.
bool nothing_unsaved(const Application& app);

// UiAction 134 and the tray's quit: quits at once when nothing is unsaved,
// else asks (and shows the window so that the question is seen).
Task confirm_quit(Application& app);

// Stops the host's work, marks the quit and asks the host loop to end. A
// second call while quitting does nothing.
Task quit_application(Application& app);

}  // namespace vantrell::desktop
