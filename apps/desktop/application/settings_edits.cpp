#include "desktop/application/settings_edits.hpp"

#include <algorithm>

#include "client-core/config/fake_ip_exclusions.hpp"
#include "desktop/application/host_tasks.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/application/typed_input.hpp"
#include "desktop/application/window_events.hpp"

namespace vantrell::desktop {

namespace {

using protocol::UiAction;

constexpr std::string_view kDnsOverrideOff = "请先开启 DNS 覆盖";

// A schedule interval input and what it says when it does not hold a value.
struct IntervalInput {
  std::string Application::*input;
  std::uint32_t limit;
  std::string_view invalid;
  BackendRequest (*request)(std::uint32_t);
};

constexpr IntervalInput kDelayInterval{
    &Application::latency_interval_input, kDelayIntervalLimitMinutes,
    "请输入 0–1440 分钟，0 表示关闭定时测速",
    [](std::uint32_t minutes) -> BackendRequest { return request::SetDelayInterval{minutes}; }};
constexpr IntervalInput kSubscriptionInterval{
    &Application::subscription_interval_input, kScheduleIntervalLimitMinutes,
    "请输入 0–10080 分钟，0 表示关闭订阅自动更新", [](std::uint32_t minutes) -> BackendRequest {
      return request::SetSubscriptionInterval{minutes};
    }};
constexpr IntervalInput kUpdateInterval{
    &Application::update_interval_input, kScheduleIntervalLimitMinutes,
    "请输入 0–10080 分钟，0 表示关闭自动检查更新", [](std::uint32_t minutes) -> BackendRequest {
      return request::SetUpdateCheckInterval{minutes};
    }};

// The input keeps its text whatever the outcome.
Task save_interval(Application& app, const IntervalInput& interval) {
  const auto minutes = read_number_text(app.*interval.input, interval.limit);
  if (!minutes) {
    show_notice(app, std::string(interval.invalid), true, false);
    return Task::none();
  }
  return submit_backend_request(app, interval.request(static_cast<std::uint32_t>(*minutes)));
}

Task save_port(Application& app) {
  const auto port = read_number_text_as<std::uint16_t>(app.port_input);
  if (!port || *port == 0) {
    show_notice(app, "端口必须为 1–65535 的整数", true, false);
    return Task::none();
  }
  return submit_backend_request(app, request::SetMixedPort{*port});
}

void show_exclusions(Application& app, bool open) {
  app.exclusions_open = open;
  app.exclusion_error.clear();
  if (!open) app.exclusion_input.clear();
}

Task add_exclusions(Application& app) {
  if (!app.settings.dns_override) {
    app.exclusion_error = std::string(kDnsOverrideOff);
    return Task::none();
  }
  auto entries = core::parse_fake_ip_exclusion_input(app.exclusion_input);
  if (!entries) {
    app.exclusion_error = entries.error().chain_text();
    return Task::none();
  }
  if (entries->empty()) {
    app.exclusion_error = "请输入要排除的域名";
    return Task::none();
  }
  // A dry run on a copy tells about duplicates and the total limit before
  // anything is sent.
  core::Settings trial = app.settings;
  if (auto added = core::add_fake_ip_exclusions(trial, *entries); !added) {
    app.exclusion_error = added.error().chain_text();
    return Task::none();
  }
  app.exclusion_input.clear();
  app.exclusion_error.clear();
  return submit_backend_request(app, request::AddFakeIpExclusions{std::move(*entries)});
}

Task remove_exclusion(Application& app, std::string entry) {
  core::Settings trial = app.settings;
  if (auto removed = core::remove_fake_ip_exclusions(trial, entry); !removed) {
    app.exclusion_error = removed.error().chain_text();
    return Task::none();
  }
  app.exclusion_error.clear();
  return submit_backend_request(app, request::RemoveFakeIpExclusion{std::move(entry)});
}

Task restore_exclusions(Application& app) {
  if (!app.settings.dns_override) {
    app.exclusion_error = std::string(kDnsOverrideOff);
    return Task::none();
  }
  app.exclusion_error.clear();
  return submit_backend_request(app, request::RestoreFakeIpExclusions{});
}

// After each edit of a size input: the window follows a valid pair of sizes
// once the typing has paused; only the latest edit's serial resizes it.
Task window_size_edited(Application& app) {
  ++app.window_size_serial;
  app.window_resize_pending = true;
  const auto width = read_number_text_as<std::uint16_t>(app.window_width_input);
  const auto height = read_number_text_as<std::uint16_t>(app.window_height_input);
  const auto usable = [](std::optional<std::uint16_t> side) {
    return side && *side >= 1 && *side <= kLargestWindowSidePx;
  };
  if (!usable(width) || !usable(height)) {
    app.window_resize_pending = false;
    return Task::none();
  }
  return deferred_event(
      app.services, kWindowSizeSettingDelay,
      WindowSizeSettingDue{
          .serial = app.window_size_serial,
          .width = std::max(static_cast<float>(*width), kMinimumWindowWidthPx),
          .height = std::max(static_cast<float>(*height), kMinimumWindowHeightPx)});
}

Task reset_window_size(Application& app) {
  app.window_width_input = std::to_string(kDefaultWindowWidth);
  app.window_height_input = std::to_string(kDefaultWindowHeight);
  ++app.window_size_serial;
  app.window_resize_pending = true;
  return Task::ready(WindowSizeSettingDue{.serial = app.window_size_serial,
                                          .width = kDefaultWindowWidth,
                                          .height = kDefaultWindowHeight});
}

Task update_geodata(Application& app) {
  const bool busy = app.geodata_running || app.request_running || app.quitting ||
                    app.update.installing || app.update.installer_running;
  if (protection_locked(app) || busy || !app.backend || !app.services.geodata) return Task::none();
  app.geodata_running = true;
  return app.services.geodata->start_geodata_update(*app.backend, true);
}

std::optional<Task> handle_settings_action(Application& app, UiActionEvent& action) {
  switch (action.code) {
    case UiAction::set_mixed_port_input:
      app.port_input = std::move(action.text);
      return Task::none();
    case UiAction::save_ports:
      return save_port(app);
    case UiAction::set_latency_interval_input:
      app.latency_interval_input = std::move(action.text);
      return Task::none();
    case UiAction::save_latency_interval:
      return save_interval(app, kDelayInterval);
    case UiAction::set_subscription_interval_input:
      app.subscription_interval_input = std::move(action.text);
      return Task::none();
    case UiAction::save_subscription_interval:
      return save_interval(app, kSubscriptionInterval);
    case UiAction::set_update_interval_input:
      app.update_interval_input = std::move(action.text);
      return Task::none();
    case UiAction::save_update_interval:
      return save_interval(app, kUpdateInterval);
    case UiAction::show_fake_ip_exclusions:
      show_exclusions(app, action.flag);
      return Task::none();
    case UiAction::set_exclusion_input:
      app.exclusion_input = std::move(action.text);
      app.exclusion_error.clear();
      return Task::none();
    case UiAction::submit_fake_ip_exclusions:
      return add_exclusions(app);
    case UiAction::remove_fake_ip_exclusion:
      return remove_exclusion(app, std::move(action.text));
    case UiAction::restore_fake_ip_exclusions:
      return restore_exclusions(app);
    case UiAction::settings_appearance_112:
      app.window_width_input = std::move(action.text);
      return window_size_edited(app);
    case UiAction::settings_window_size:
      app.window_height_input = std::move(action.text);
      return window_size_edited(app);
    case UiAction::settings_action_114:
      return reset_window_size(app);
    case UiAction::settings_action_119:
      return update_geodata(app);
    default:
      return std::nullopt;
  }
}

}  // namespace

std::optional<Task> handle_settings_edit(Application& app, AppEvent& event) {
  auto* action = std::get_if<UiActionEvent>(&event);
  if (!action || action->target != UiActionTarget::view) return std::nullopt;
  return handle_settings_action(app, *action);
}

}  // namespace vantrell::desktop
