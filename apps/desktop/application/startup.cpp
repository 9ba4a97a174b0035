#include "desktop/application/startup.hpp"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>

#include "client-core/storage/uuid.hpp"
#include "client-core/text/unicode.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/startup_record.hpp"
#include "desktop-protocol/messages/messages.hpp"

namespace vantrell::desktop {

namespace {

constexpr std::array<std::string_view, 7> kDesktopNames{"COSMIC", "GNOME", "KDE",     "XFCE",
                                                        "LXQT",   "MATE",  "CINNAMON"};

core::JsonValue worker_failed_facts() {
  core::JsonValue::Object facts;
  facts.emplace("reason", "startup_environment_worker_failed");
  facts.emplace("state", "unavailable");
  return facts;
}

boost::asio::awaitable<AppEvent> environment_body(std::shared_ptr<PlatformServices> platform,
                                                  core::BlockingPool* pool) {
  auto job = [platform]() -> std::optional<core::JsonValue> {
    try {
      return platform->linux_startup_facts();
    } catch (...) {
      return std::nullopt;
    }
  };
  std::optional<core::JsonValue> facts = co_await core::run_blocking(*pool, std::move(job));
  co_return StartupEnvironmentCollected{facts ? std::move(*facts) : worker_failed_facts()};
}

}  // namespace

StartupInputs current_startup_inputs() {
  StartupInputs inputs;
  inputs.args = runtime::current_program_arguments();
  inputs.environment = [](const char* name) -> std::optional<std::string> {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  return inputs;
}

std::string desktop_environment(const std::optional<std::string>& xdg_current_desktop) {
  if (!xdg_current_desktop) return "unknown";
  std::vector<std::string_view> entries;
  std::string_view rest = *xdg_current_desktop;
  for (;;) {
    const std::size_t colon = rest.find(':');
    entries.push_back(rest.substr(0, colon));
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  for (std::string_view name : kDesktopNames) {
    for (std::string_view entry : entries) {
      if (core::text::equals_ignore_ascii_case(name, entry)) return std::string(name);
    }
  }
  return "unknown";
}

bool window_shown_at_start(bool background, TrayStart tray) {
  if (tray == TrayStart::failed) return !background;
  return !background || tray == TrayStart::none;
}

core::JsonValue startup_base_facts(const StartupInputs& inputs) {
  const auto present = [&](const char* name) {
    return inputs.environment && inputs.environment(name).has_value();
  };
  const auto desktop =
      inputs.environment ? inputs.environment("XDG_CURRENT_DESKTOP") : std::optional<std::string>();
  core::JsonValue::Object facts;
  facts.emplace("schema", 1);
  facts.emplace("kind", "desktop_startup");
  facts.emplace("session_id", core::new_uuid_v4().to_string());
  facts.emplace("started_at", runtime::now_rfc3339());
  facts.emplace("pid", static_cast<std::uint64_t>(::getpid()));
  facts.emplace("version", protocol::APP_VERSION);
  facts.emplace("background_requested", runtime::has_argument(inputs.args, "--background"));
  facts.emplace("update_restart", runtime::has_argument(inputs.args, "--update-result"));
  facts.emplace("display_present", present("DISPLAY"));
  facts.emplace("wayland_display_present", present("WAYLAND_DISPLAY"));
  facts.emplace("session_bus_address_present", present("DBUS_SESSION_BUS_ADDRESS"));
  facts.emplace("xdg_runtime_dir_present", present("XDG_RUNTIME_DIR"));
  facts.emplace("desktop_environment", desktop_environment(desktop));
  return facts;
}

Application new_application(Services services, const StartupInputs& inputs) {
  Application app(std::move(services));
  const bool background = runtime::has_argument(inputs.args, "--background");
  app.window_shown = window_shown_at_start(background, inputs.tray);
  app.tray_starting = inputs.tray == TrayStart::starting;
  app.autostart_enabled = app.services.platform->autostart_enabled().value_or(false);
  app.startup_record.facts = startup_base_facts(inputs);
  return app;
}

Task startup_environment_task(const Services& services) {
  return Task::from_future(environment_body(services.platform, services.pool),
                           [](AppEvent event) { return event; });
}

}  // namespace vantrell::desktop
