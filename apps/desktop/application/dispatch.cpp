#include "desktop/application/dispatch.hpp"

#include <exception>

#include "client-runtime/engine/engine.hpp"
#include "desktop/application/geodata_update.hpp"
#include "desktop/application/latency.hpp"
#include "desktop/application/lifecycle.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/notification_permission.hpp"
#include "desktop/application/profile_dialogs.hpp"
#include "desktop/application/replies.hpp"
#include "desktop/application/request_queue.hpp"
#include "desktop/application/rule_editing.hpp"
#include "desktop/application/settings_edits.hpp"
#include "desktop/application/view_events.hpp"
#include "desktop/application/view_panels.hpp"
#include "desktop/application/window_events.hpp"

namespace vantrell::desktop {

namespace {

boost::asio::awaitable<AppEvent> inspection_body(std::shared_ptr<PlatformServices> platform,
                                                 core::BlockingPool* pool, std::uint64_t revision) {
  std::optional<core::JsonValue> result;
  try {
    result = co_await platform->inspect_host_network(*pool);
  } catch (const std::exception&) {
  }
  if (!result) {
    core::JsonValue::Object failed;
    failed.emplace("state", "unavailable");
    result = std::move(failed);
  }
  co_return HostNetworkRefreshed{.revision = revision, .result = std::move(*result)};
}

bool asks_for_inspection(const AppEvent& event) {
  return std::holds_alternative<BackendReplyEvent>(event) || std::holds_alternative<Tick>(event) ||
         std::holds_alternative<ShowWindow>(event);
}

Task maybe_inspect_host_network(Application& app) {
  HostNetwork& network = app.host_network;
  if (!app.window_shown || app.quitting || network.inspection_running || network.core_changing)
    return Task::none();
  const auto now = app.services.now();
  if (network.last_inspection && now - *network.last_inspection < kHostNetworkRefreshPeriod)
    return Task::none();
  network.inspection_running = true;
  network.last_inspection = now;
  return Task::from_future(
      inspection_body(app.services.platform, app.services.pool, network.revision),
      [](AppEvent event) { return event; });
}

std::string display_number(std::uint64_t value) {
  return std::to_string(value);
}

// Takes the engine's view while its lock is free at once; a busy engine is
// read by the next reply instead.
void adopt_engine_state(Application& app, const SharedEngine& engine) {
  auto guard = try_lock_engine(engine);
  if (!guard) return;
  const runtime::Engine& local = guard->engine();
  app.backend_remote = runtime::engine_is_remote(local);
  app.backend_revision = runtime::engine_revision(local);
  if (local.settings.update_prereleases != app.settings.update_prereleases)
    update_channel_changed(app.update);
  app.settings = local.settings;
  app.language = core::resolve_language(app.settings.language);
  recompute_effective_dark(app);
  if (app.tray) app.tray->update_menu(app.status, app.language, false);
  if (!has_unapplied_edits(app.rules_page)) app.rules_page = RulesPage{};
  app.profiles = local.profiles;
  app.latency_interval_input = display_number(app.settings.delay_interval_minutes);
  app.subscription_interval_input =
      display_number(app.settings.subscription_update_interval_minutes);
  app.update_interval_input = display_number(app.settings.update_check_interval_minutes);
  app.port_input = display_number(app.settings.mixed_port);
  app.node_sort = static_cast<std::uint8_t>(app.settings.node_sort);
}

}  // namespace

Task dispatch_app_event(Application& app, AppEvent event) {
  const bool inspection_asked = asks_for_inspection(event);
  const std::uint64_t notice_before = app.notice_generation;
  app.startup_record.last_event_kind = std::string(startup_event_kind(event));
  std::vector<Task> tasks;
  tasks.push_back(maybe_start_permission_check(app, event));
  tasks.push_back(handle_app_event(app, std::move(event)));
  if (inspection_asked) tasks.push_back(maybe_inspect_host_network(app));
  tasks.push_back(scheduled_delay_test_if_due(app));
  tasks.push_back(restart_notice_timer(app, notice_before));
  return Task::merge(std::move(tasks));
}

Task handle_app_event(Application& app, AppEvent event) {
  if (auto handled = handle_view_event(app, event)) return std::move(*handled);
  if (auto handled = handle_profile_dialog_event(app, event)) return std::move(*handled);
  if (auto handled = handle_settings_edit(app, event)) return std::move(*handled);
  if (auto handled = handle_rules_page_event(app, event)) return std::move(*handled);
  if (auto handled = handle_window_event(app, event)) return std::move(*handled);
  if (auto handled = handle_panel_event(app, event)) return std::move(*handled);
  if (auto handled = handle_lifecycle_event(app, event)) return std::move(*handled);
  if (auto handled = handle_latency_event(app, event)) return std::move(*handled);
  if (auto handled = handle_permission_event(app, event)) return std::move(*handled);
  if (auto handled = handle_geodata_event(app, event)) return std::move(*handled);
  if (auto* ready = std::get_if<CoreReady>(&event)) return on_core_ready(app, std::move(*ready));
  if (auto* request = std::get_if<BackendRequestEvent>(&event))
    return on_backend_request(app, std::move(request->request));
  if (auto* reply = std::get_if<BackendReplyEvent>(&event)) {
    if (!reply->reply) return Task::none();
    return on_backend_reply(app, std::move(*reply->reply));
  }
  if (const auto* expired = std::get_if<NoticeExpired>(&event)) {
    on_notice_expired(app, expired->generation);
    return Task::none();
  }
  if (auto* facts = std::get_if<StartupEnvironmentCollected>(&event)) {
    app.startup_record.facts.as_object().insert_or_assign("linux_at_startup",
                                                          std::move(facts->facts));
    return Task::none();
  }
  if (auto* refreshed = std::get_if<HostNetworkRefreshed>(&event)) {
    store_host_network_result(app.host_network, refreshed->revision, std::move(refreshed->result));
    return Task::none();
  }
  // The other events belong to handlers that are not part of this build;
  // they are discarded.
  return Task::none();
}

Task on_core_ready(Application& app, CoreReady ready) {
  set_core_changing(app.host_network, false);
  app.request_running = false;
  app.action_running = false;
  app.geodata_running = false;
  if (app.quitting) return Task::none();
  if (auto* failure = std::get_if<std::string>(&ready.outcome)) {
    app.start_error = *failure;
    show_notice(app, std::move(*failure), true, true);
    return check_update_if_due(app);
  }
  SharedEngine engine = std::get<SharedEngine>(std::move(ready.outcome));
  adopt_engine_state(app, engine);
  app.backend = std::move(engine);
  return submit_backend_request(app, request::StartCore{});
}

void store_host_network_result(HostNetwork& network, std::uint64_t revision,
                               core::JsonValue result) {
  network.inspection_running = false;
  if (revision == network.revision) network.cached = std::move(result);
}

}  // namespace vantrell::desktop
