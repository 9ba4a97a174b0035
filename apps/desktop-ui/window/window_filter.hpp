#pragma once

// The main window's event filter and its metrics.
//
// One filter sees the platform window's events before the UI does: it tells
// the host the window's size, state and focus (`WindowMetrics`, debounced
// after resizes; `WindowTick` after a scale change; `WindowFocused`), turns a
// dropped file and Ctrl+F into user actions, answers the close request, and
// forces whole-window repaints after size, scale, focus and visibility
// changes so the software renderer's picture stays complete.

#include "client-ui/window/main_window.hpp"
#include "desktop-protocol/messages/messages.hpp"
#include "desktop-ui/link/ui_channel.hpp"
#include "desktop-ui/startup/ui_context.hpp"

namespace vantrell::ui {

struct WindowFilterState {
  MainWindowWeak window;
  UiSender sender;
  ActionCounter action_counter;
};

// Installs the filter on the window (replacing an earlier one); it lives as
// long as the window.
void install_window_event_filter(MainWindow& window, WindowFilterState state);

protocol::WindowMetrics capture_window_metrics(MainWindow& window);
void send_window_metrics(const UiSender& sender, MainWindow& window);
void repaint_window(MainWindow& window);

}  // namespace vantrell::ui
