#pragma once

// The host's life: the backend becoming ready (the core is started at once),
// the retry of a failed start, the one-second tick, the tray's commands, the
// requests to show the window, and quitting. Typed work is never dropped
// silently, so quitting with unsaved edits first asks through the pending
// confirmation; the quit itself stops the host's own work, captures the
// window's state and hands over to the exit task, which saves the window
// state and stops the engine (the core's TUN off, the system proxy
// restored) before the host loop ends.

#include <optional>

#include "desktop/application/application.hpp"
#include "desktop/application/host_loop.hpp"

namespace vantrell::desktop {

// The confirmation kind of the quit question.
inline constexpr std::uint8_t kConfirmQuit = 36;

// While the window is hidden and the tray shows no rates, only every fifth
// tick does the tick's work.
inline constexpr std::uint8_t kHiddenTickPeriod = 5;

// The events of the host's life (tick, tray commands, show requests, the
// quit's steps, the retry of the core's start); none: not one of them.
std::optional<Task> handle_lifecycle_event(Application& app, AppEvent& event);

// Nothing typed would be lost: the import draft is closed or empty, the
// rules draft is saved, no rule editor is open, and an open profile dialog
// still shows (trimmed) what it was opened with.
bool nothing_unsaved(const Application& app);

// UiAction 134 and the tray's quit: quits at once when nothing is unsaved,
// else asks (and shows the window so that the question is seen).
Task confirm_quit(Application& app);

// Stops the host's work, marks the quit and captures the window's state,
// which starts the exit. A second call while quitting does nothing.
Task quit_application(Application& app);

// Raises "show_window" with the window the host has (none: it is opened).
Task show_window_task();

// Sends one command to the window; yields nothing.
Task window_command_task(WindowId window, WindowCommand command);

// Starts the UI process with the stored geometry, unless one is being
// launched or the host quits.
Task open_main_window(Application& app);

// True when the local control server of the backend was asked to stop this
// background; false without a backend, while its lock is taken or without a
// control server.
bool backend_shutdown_requested(const std::optional<SharedEngine>& backend);

}  // namespace vantrell::desktop
