#include "desktop/application/application.hpp"

#include <algorithm>

#include "client-runtime/engine/startup_record.hpp"

namespace vantrell::desktop {

Application::Application(Services services_in)
    : services(std::move(services_in)),
      settings(core::bundled_settings_defaults()),
      contract(protocol::new_contract_state()) {
  // The record's page lists are the host's from the start, so that a
  // snapshot always carries what the pass wrote into them.
  protocol::set_contract_models(shared_models, contract);
  recompute_effective_dark(*this);
  if (services.now) delay_test_last_due = services.now();
}

void forget_host_network(HostNetwork& network) {
  network.cached.reset();
  network.last_inspection.reset();
  ++network.revision;
}

void set_core_changing(HostNetwork& network, bool changing) {
  if (network.core_changing == changing) return;
  network.core_changing = changing;
  forget_host_network(network);
}

void set_proxy_mode_hint(HostNetwork& network, std::uint8_t hint) {
  if (network.proxy_mode_hint == hint) return;
  network.proxy_mode_hint = hint;
  forget_host_network(network);
}

void record_startup_event(StartupRecord& record, std::string_view event, core::JsonValue details) {
  while (record.events.size() >= kStartupEventLimit) {
    record.events.pop_front();
    ++record.discarded_events;
  }
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - record.started);
  core::JsonValue::Object entry;
  entry.emplace("at", runtime::now_rfc3339());
  entry.emplace("detail", std::move(details));
  entry.emplace("elapsed_ms",
                static_cast<std::uint64_t>(std::max<std::int64_t>(elapsed.count(), 0)));
  entry.emplace("event", std::string(event));
  record.events.emplace_back(std::move(entry));
}

bool effective_dark_of(const core::Settings& settings, bool system_dark) {
  if (!settings.theme_mode) return settings.dark;
  switch (*settings.theme_mode) {
    case core::ThemeMode::system:
      return system_dark;
    case core::ThemeMode::light:
      return false;
    case core::ThemeMode::dark:
      return true;
  }
  return true;
}

void recompute_effective_dark(Application& app) {
  app.effective_dark = effective_dark_of(app.settings, app.system_dark);
}

void reset_core_views(Application& app) {
  reset_network_tool(app.network_tool);
  cancel_latency_tests(app.latency);
  app.node_delays.clear();
  app.group_rows_cache.clear();
  cancel_detection(app.detection);
  cancel_overview_probes(app.overview);
  app.detection.results.clear();
  app.detection.category.reset();
  app.detection.status_filter = -1;
  app.detection.region_filter.reset();
  app.detection.check_detail_open = false;
  reset_claude_page(app.claude_page);
}

}  // namespace vantrell::desktop
