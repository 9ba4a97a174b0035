#pragma once

// The view events of the window's panels and keys: the focus and Escape
// keys, the desktop's colour scheme, the quick appearance settings (theme
// mode, text scale, the tray's rates), the connection and log detail panels,
// the log level filter and the accent colour picker.

#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// None: not one of these events.
std::optional<Task> handle_panel_event(Application& app, AppEvent& event);

}  // namespace vantrell::desktop
