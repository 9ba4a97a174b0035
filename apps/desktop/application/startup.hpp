#pragma once

// The application state at start-up: what the launch itself decides (the
// first settings, whether the window starts visible, the start-at-login flag
// and the base facts of the desktop start-up record), and the task that
// gathers the slower facts of the desktop session off the host loop.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/codec/json_value.hpp"
#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// The tray thread at the moment the application is created.
enum class TrayStart { none, starting, failed };

struct StartupInputs {
  // The program's arguments after its name.
  std::vector<std::string> args;
  TrayStart tray = TrayStart::none;
  // Looks up an environment variable (set, even empty, or none).
  std::function<std::optional<std::string>(const char* name)> environment;
};

// The inputs of this process: its arguments and environment, no tray.
StartupInputs current_startup_inputs();

// "COSMIC", "GNOME", "KDE", "XFCE", "LXQT", "MATE" or "CINNAMON": the first
// of these equal (ignoring ASCII case) to a whole ":"-separated entry of
// XDG_CURRENT_DESKTOP; "unknown" otherwise or when it is not set.
std::string desktop_environment(const std::optional<std::string>& xdg_current_desktop);

// The window starts shown unless started with --background while a tray can
// take its place; a tray that already failed leaves only the flag to decide.
bool window_shown_at_start(bool background, TrayStart tray);

// The base facts of the desktop start-up record (keys in ascending order).
core::JsonValue startup_base_facts(const StartupInputs& inputs);

// The application state before any backend: built-in default settings, the
// window visibility, the start-at-login flag (false when it cannot be read)
// and the start-up record with its base facts.
Application new_application(Services services, const StartupInputs& inputs);

// Collects the Linux start-up facts on the blocking pool; yields
// StartupEnvironmentCollected with them, or with {"reason":
// "startup_environment_worker_failed", "state": "unavailable"} when the job
// failed.
Task startup_environment_task(const Services& services);

}  // namespace vantrell::desktop
