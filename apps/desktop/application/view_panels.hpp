#pragma once

// The view events of the window's panels and keys: the focus and Escape
// keys, the desktop's colour scheme, the quick appearance settings (theme
// mode, text scale, the tray's rates), the connection and log detail panels,
// the log level filter and the accent colour picker.

#include <cstdint>
#include <limits>
#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// None: not one of these events.
std::optional<Task> handle_panel_event(Application& app, AppEvent& event);

// Something covers the page: a pending confirmation, a profile dialog, the
// import draft, the accent picker, connection details, the Claude prompt,
// or on the rules page its detail panel, editor, move prompt or pending
// profile switch.
bool page_covered(const Application& app);

// A number the conversion parsed, narrowed to the handler's range; values
// outside it fall back.
template <typename T>
T number_or(const UiActionEvent& action, T fallback) {
  if (!action.number || *action.number < 0 ||
      static_cast<std::uint64_t>(*action.number) > std::numeric_limits<T>::max())
    return fallback;
  return static_cast<T>(*action.number);
}

}  // namespace vantrell::desktop
