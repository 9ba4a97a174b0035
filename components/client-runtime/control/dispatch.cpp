#include "client-runtime/control/dispatch.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/codec/json.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/controller/measurement.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-runtime/control/basic_dispatcher.hpp"
#include "client-runtime/control/meta_reply.hpp"
#include "client-runtime/engine/config_check.hpp"
#include "client-runtime/engine/control_mutations.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/geodata.hpp"
#include "client-runtime/engine/global_override_ops.hpp"
#include "client-runtime/engine/gui_session.hpp"
#include "client-runtime/engine/log_ops.hpp"
#include "client-runtime/engine/network_refresh.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/proxy_mode.hpp"
#include "client-runtime/engine/recovery.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/routing_mode.hpp"
#include "client-runtime/engine/rule_document.hpp"
#include "client-runtime/engine/rules_ops.hpp"
#include "client-runtime/engine/settings_apply.hpp"
#include "client-runtime/engine/source_view.hpp"
#include "client-runtime/engine/status_poll.hpp"
#include "client-runtime/engine/subscription_fetch.hpp"
#include "client-runtime/engine/switches.hpp"
#include "client-runtime/engine/tray_nodes.hpp"
#include "client-runtime/platform/autostart.hpp"
#include "client-runtime/platform/notifications.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace control = core::control;
namespace cmd = core::control::command;

namespace {

using Outcome = core::Result<DispatchResult>;
using Cancel = std::optional<core::WatchedFlagReceiver>;

template <class T>
bool tag_in(const control::Command& command, const T& tags) {
  const std::string_view tag = control::command_tag(command);
  for (std::string_view t : tags)
    if (t == tag) return true;
  return false;
}

constexpr std::array<std::string_view, 8> kUnlocked{
    "recover-unreachable", "import",         "subscription-source",     "delay",
    "geo-update",          "update-install", "update-prepare-terminal", "update-selected"};

constexpr std::array<std::string_view, 20> kMutating{
    "start",        "stop",        "restart",         "recover-network",
    "shutdown",     "quit",        "settings",        "rule-overrides",
    "config-set",   "rule-change", "active-shortcut", "ports",
    "edit-profile", "activate",    "delete-profile",  "save-rules",
    "select",       "mode",        "proxy",           "protect"};

constexpr std::array<std::string_view, 15> kUngated{"meta",
                                                    "snapshot",
                                                    "start",
                                                    "recover-unreachable",
                                                    "rule-document",
                                                    "global-override-document",
                                                    "subscription-source",
                                                    "tray-nodes",
                                                    "delay",
                                                    "logs",
                                                    "export-logs",
                                                    "record-failure",
                                                    "check-config",
                                                    "effective-config",
                                                    "notify"};

DispatchResult null_result() {
  return DispatchResult(core::JsonValue());
}

Outcome done(core::Result<void> outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  return null_result();
}

template <class T>
Outcome as_json(const T& value) {
  auto json = core::to_json_value(value);
  if (!json) return core::fail(json.error().text());
  return DispatchResult(std::move(*json));
}

Outcome single_member(std::string key, core::JsonValue value) {
  core::JsonValue::Object object;
  object.emplace(std::move(key), std::move(value));
  return DispatchResult(core::JsonValue(std::move(object)));
}

core::JsonValue delay_json(const core::controller::DelayMap& delays) {
  core::JsonValue::Object object;
  for (const auto& [name, delay] : delays)
    object.emplace(name, core::JsonValue(static_cast<std::uint64_t>(delay)));
  return core::JsonValue(std::move(object));
}

bool double_equal(const core::JsonValue& a, const core::JsonValue& b) {
  const auto as_double = [](const core::JsonValue& v) {
    if (v.is_unsigned()) return static_cast<long double>(v.as_unsigned());
    if (v.is_signed()) return static_cast<long double>(v.as_signed());
    return static_cast<long double>(v.as_float());
  };
  return as_double(a) == as_double(b);
}

// --- arms under the engine lock ----------------------------------------------------

asio::awaitable<Outcome> snapshot_arm(Engine& engine, cmd::Snapshot command, control::Owner owner) {
  if (command.scope == control::Scope::logs) touch_log_interest(engine);
  core::Result<Snapshot> snapshot =
      co_await poll_core_status(engine, command.scope, command.header);
  if (!snapshot) co_return std::unexpected(std::move(snapshot.error()));
  core::Result<control::Meta> meta = meta_reply(engine, owner);
  if (!meta) co_return std::unexpected(std::move(meta.error()));
  co_return DispatchResult(control::Poll{std::move(*meta), std::move(*snapshot)});
}

asio::awaitable<Outcome> shutdown_arm(Engine& engine, control::Owner owner, bool quit) {
  if (auto stopped = co_await stop_engine(engine); !stopped)
    co_return std::unexpected(std::move(stopped.error()));
  bool shutdown = owner == control::Owner::daemon;
  if (!quit && shutdown) {
    // A desktop session on the same data directory keeps the daemon alive.
    auto ask = [dir = engine.data_dir] { return gui_session_lock(dir); };
    core::Result<std::optional<std::uint32_t>> session =
        co_await core::run_blocking(engine.pool, std::move(ask));
    if (!session) co_return std::unexpected(std::move(session.error()));
    shutdown = !session->has_value();
  }
  co_return single_member("shutdown", core::JsonValue(shutdown));
}

asio::awaitable<Outcome> mode_arm(Engine& engine, std::string mode) {
  if (core_running(engine)) co_return done(co_await set_routing_mode(engine, std::move(mode)));
  core::Settings next = engine.settings;
  next.run_mode = std::move(mode);
  co_return done(co_await apply_settings(engine, std::move(next)));
}

asio::awaitable<Outcome> proxy_arm(Engine& engine, core::ProxyMode mode) {
  if (mode == core::ProxyMode::off && !core_running(engine)) {
    if (auto cleared = co_await set_proxy_mode(engine, mode); !cleared)
      co_return std::unexpected(std::move(cleared.error()));
    core::Settings next = engine.settings;
    next.proxy_mode = mode;
    co_return done(co_await apply_settings(engine, std::move(next)));
  }
  if (auto started = co_await ensure_core_started(engine); !started)
    co_return std::unexpected(std::move(started.error()));
  co_return done(co_await change_proxy_mode(engine, mode));
}

asio::awaitable<Outcome> config_set_arm(Engine& engine, cmd::ConfigSet command) {
  if (command.key == "mixed_port") {
    auto port = core::decode_json_value<std::uint16_t>(command.value);
    if (!port) co_return core::fail(port.error().text());
    if (*port == 0) co_return core::fail(kPortZero);
    co_return done(co_await change_mixed_port(engine, *port));
  }
  core::Result<core::Settings> next = apply_config_set(engine.settings, command.key, command.value);
  if (!next) co_return std::unexpected(std::move(next.error()));
  co_return done(co_await apply_settings(engine, std::move(*next)));
}

asio::awaitable<Outcome> rule_change_arm(Engine& engine, cmd::RuleChange command) {
  core::Result<core::RuleDocumentSource> source =
      co_await rule_document_source_of(engine, command.id);
  if (!source) co_return std::unexpected(std::move(source.error()));
  co_return done(co_await apply_rule_change(engine, std::move(command.id), *source,
                                            std::move(command.change)));
}

asio::awaitable<Outcome> active_shortcut_arm(Engine& engine, cmd::ActiveShortcut command) {
  if (engine.settings.active_profile != command.id) co_return core::fail(kShortcutProfileChanged);
  core::Result<core::RuleDocumentSource> source =
      co_await rule_document_source_of(engine, command.id);
  if (!source) co_return std::unexpected(std::move(source.error()));
  if (command.index >= source->present.size()) co_return core::fail(kUnknownShortcut);
  if (source->present[command.index]) co_return core::fail(kShortcutIncluded);
  control::RuleChange change = control::rule_change::Shortcut{command.index, command.enabled};
  co_return done(
      co_await apply_rule_change(engine, std::move(command.id), *source, std::move(change)));
}

asio::awaitable<Outcome> rule_document_arm(Engine& engine, cmd::RuleDocument command) {
  if (command.summary_only) {
    core::Result<RuleSummary> summary = co_await rule_summary(engine, std::move(command.id));
    if (!summary) co_return std::unexpected(std::move(summary.error()));
    co_return DispatchResult(std::move(summary->summary));
  }
  core::Result<core::RuleDocument> document = co_await rule_document(engine, std::move(command.id));
  if (!document) co_return std::unexpected(std::move(document.error()));
  co_return DispatchResult(std::move(*document));
}

asio::awaitable<Outcome> logs_arm(Engine& engine, bool clear) {
  if (clear) {
    if (auto cleared = co_await clear_logs(engine); !cleared)
      co_return std::unexpected(std::move(cleared.error()));
  }
  touch_log_interest(engine);
  core::Result<Snapshot> poll = co_await poll_core_status(engine, control::Scope::logs, false);
  if (!poll) co_return std::unexpected(std::move(poll.error()));
  core::JsonValue::Array lines;
  lines.reserve(poll->logs.size());
  for (std::string& line : poll->logs)
    lines.emplace_back(std::move(line));
  co_return DispatchResult(core::JsonValue(std::move(lines)));
}

asio::awaitable<Outcome> export_logs_arm(Engine& engine) {
  core::Result<std::string> path = co_await export_logs(engine);
  if (!path) co_return std::unexpected(std::move(path.error()));
  co_return DispatchResult(core::JsonValue(std::move(*path)));
}

asio::awaitable<Outcome> autostart_arm(Engine& engine, std::optional<bool> enabled,
                                       std::shared_ptr<DispatchServices> services) {
  if (enabled) {
    auto write = [services, on = *enabled] { return services->write_autostart_entry(on); };
    core::Result<void> written = co_await core::run_blocking(engine.pool, std::move(write));
    if (!written) co_return std::unexpected(std::move(written.error()));
  }
  auto read = [services] { return services->autostart_enabled(); };
  core::Result<bool> state = co_await core::run_blocking(engine.pool, std::move(read));
  if (!state) co_return std::unexpected(std::move(state.error()));
  co_return single_member("enabled", core::JsonValue(*state));
}

asio::awaitable<Outcome> close_arm(Engine& engine, std::optional<std::string> id) {
  if (!id) co_return done(co_await core::controller::close_all_connections(engine.controller));
  co_return done(co_await core::controller::close_connection(engine.controller, std::move(*id)));
}

asio::awaitable<Outcome> tray_nodes_arm(Engine& engine) {
  core::Result<std::optional<control::Nodes>> nodes = co_await tray_nodes(engine);
  if (!nodes) co_return std::unexpected(std::move(nodes.error()));
  if (!*nodes) co_return null_result();
  co_return as_json(**nodes);
}

asio::awaitable<Outcome> value_arm(core::Result<std::string> text, std::string key) {
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return single_member(std::move(key), core::JsonValue(std::move(*text)));
}

asio::awaitable<Outcome> locked_profile_arm(Engine& engine, control::Command& command) {
  if (auto* c = std::get_if<cmd::Settings>(&command)) {
    if (!settings_match_expected(c->expected, engine.settings))
      co_return core::fail(kSettingsConflict);
    co_return done(co_await apply_settings(engine, std::move(c->settings)));
  }
  if (auto* c = std::get_if<cmd::RuleOverrides>(&command))
    co_return done(co_await apply_rule_overrides(engine, std::move(c->overrides)));
  if (auto* c = std::get_if<cmd::ConfigSet>(&command))
    co_return co_await config_set_arm(engine, std::move(*c));
  if (auto* c = std::get_if<cmd::RuleChange>(&command))
    co_return co_await rule_change_arm(engine, std::move(*c));
  if (auto* c = std::get_if<cmd::ActiveShortcut>(&command))
    co_return co_await active_shortcut_arm(engine, std::move(*c));
  if (auto* c = std::get_if<cmd::Ports>(&command)) {
    if (c->mixed == 0) co_return core::fail(kPortZero);
    co_return done(co_await change_mixed_port(engine, c->mixed));
  }
  if (auto* c = std::get_if<cmd::EditProfile>(&command))
    co_return done(
        co_await edit_profile(engine, std::move(c->id), std::move(c->name), std::move(c->source)));
  if (auto* c = std::get_if<cmd::Activate>(&command))
    co_return done(co_await activate_profile(engine, std::move(c->id)));
  if (auto* c = std::get_if<cmd::DeleteProfile>(&command))
    co_return done(co_await delete_profile(engine, std::move(c->id)));
  if (auto* c = std::get_if<cmd::RuleDocument>(&command))
    co_return co_await rule_document_arm(engine, std::move(*c));
  if (auto* c = std::get_if<cmd::SaveRules>(&command))
    co_return done(
        co_await save_rules(engine, std::move(c->id), std::move(c->rules), std::move(c->expected)));
  if (std::holds_alternative<cmd::GlobalOverrideDocument>(command)) {
    core::Result<core::OverrideDocument> document = co_await global_override_document(engine);
    if (!document) co_return std::unexpected(std::move(document.error()));
    co_return as_json(*document);
  }
  if (auto* c = std::get_if<cmd::SaveGlobalOverride>(&command))
    co_return done(co_await save_global_override(engine, std::move(c->change)));
  if (auto* c = std::get_if<cmd::CheckGlobalOverride>(&command))
    co_return done(co_await check_global_override(engine, std::move(c->change)));
  co_return core::fail(fmt::format("后台暂不支持命令 {}", control::command_tag(command)));
}

asio::awaitable<Outcome> locked_arm(Engine& engine, control::Command command, control::Owner owner,
                                    std::shared_ptr<DispatchServices> services) {
  if (std::holds_alternative<cmd::Meta>(command)) co_return meta_result(engine, owner);
  if (auto* c = std::get_if<cmd::Snapshot>(&command))
    co_return co_await snapshot_arm(engine, *c, owner);
  if (std::holds_alternative<cmd::Start>(command)) {
    if (core_running(engine)) co_return null_result();
    co_return done(co_await start_engine(engine));
  }
  if (std::holds_alternative<cmd::Stop>(command)) co_return done(co_await stop_engine(engine));
  if (std::holds_alternative<cmd::Restart>(command)) {
    if (auto stopped = co_await stop_engine(engine); !stopped)
      co_return std::unexpected(std::move(stopped.error()));
    co_return done(co_await ensure_core_started(engine));
  }
  if (std::holds_alternative<cmd::RecoverNetwork>(command))
    co_return done(co_await refresh_core_network(engine));
  if (std::holds_alternative<cmd::Shutdown>(command))
    co_return co_await shutdown_arm(engine, owner, false);
  if (std::holds_alternative<cmd::Quit>(command))
    co_return co_await shutdown_arm(engine, owner, true);
  if (auto* c = std::get_if<cmd::Select>(&command)) {
    if (auto started = co_await ensure_core_started(engine); !started)
      co_return std::unexpected(std::move(started.error()));
    co_return done(co_await select_node(engine, std::move(c->group), std::move(c->node)));
  }
  if (auto* c = std::get_if<cmd::Mode>(&command))
    co_return co_await mode_arm(engine, std::move(c->mode));
  if (auto* c = std::get_if<cmd::Proxy>(&command)) co_return co_await proxy_arm(engine, c->mode);
  if (auto* c = std::get_if<cmd::Protect>(&command)) {
    if (c->enabled) {
      if (auto started = co_await ensure_core_started(engine); !started)
        co_return std::unexpected(std::move(started.error()));
    }
    co_return done(co_await switch_protection(engine, c->enabled));
  }
  if (std::holds_alternative<cmd::TrayNodes>(command)) co_return co_await tray_nodes_arm(engine);
  if (auto* c = std::get_if<cmd::Close>(&command))
    co_return co_await close_arm(engine, std::move(c->id));
  if (auto* c = std::get_if<cmd::Logs>(&command)) co_return co_await logs_arm(engine, c->clear);
  if (std::holds_alternative<cmd::ExportLogs>(command)) co_return co_await export_logs_arm(engine);
  if (auto* c = std::get_if<cmd::RecordFailure>(&command)) {
    engine_log(engine, c->message);
    co_return null_result();
  }
  if (auto* c = std::get_if<cmd::GeoInstall>(&command))
    co_return done(co_await services->install_geodata(engine, std::move(c->path)));
  if (std::holds_alternative<cmd::CheckConfig>(command)) {
    if (auto checked = co_await check_config(engine); !checked)
      co_return std::unexpected(std::move(checked.error()));
    co_return single_member("valid", core::JsonValue(true));
  }
  if (std::holds_alternative<cmd::EffectiveConfig>(command)) {
    core::Result<std::string> text = co_await effective_config_text(engine);
    std::string key = "yaml";
    co_return co_await value_arm(std::move(text), std::move(key));
  }
  if (auto* c = std::get_if<cmd::Notify>(&command))
    co_return done(
        co_await services->send_notification(std::move(c->title), std::move(c->message)));
  if (auto* c = std::get_if<cmd::Autostart>(&command))
    co_return co_await autostart_arm(engine, c->enabled, services);
  if (auto* c = std::get_if<cmd::UpdateCommitTerminal>(&command)) {
    if (auto committed = co_await services->commit_terminal_update(engine, std::move(c->directory));
        !committed)
      co_return std::unexpected(std::move(committed.error()));
    co_return single_member("shutdown", core::JsonValue(true));
  }
  co_return co_await locked_profile_arm(engine, command);
}

// --- arms without the engine lock ------------------------------------------------------

asio::awaitable<core::Result<core::controller::DelayMap>> measure(
    core::controller::ControllerClient controller, std::optional<std::string> name, bool group) {
  if (!name) co_return co_await core::controller::measure_all_nodes(std::move(controller));
  if (group)
    co_return co_await core::controller::measure_group(std::move(controller), std::move(*name));
  co_return co_await core::controller::measure_delay(std::move(controller), std::move(*name));
}

asio::awaitable<Outcome> delay_arm(SharedEngine shared, cmd::Delay command) {
  std::optional<core::controller::ControllerClient> controller;
  {
    EngineGuard guard = co_await lock_engine(shared);
    if (auto started = co_await ensure_core_started(guard.engine()); !started)
      co_return std::unexpected(std::move(started.error()));
    controller = guard->controller;
  }
  const bool several = !command.name || command.group;
  core::Result<core::controller::DelayMap> delays =
      co_await measure(std::move(*controller), std::move(command.name), command.group);
  if (!delays) co_return std::unexpected(std::move(delays.error()));
  const bool all_zero = std::all_of(delays->begin(), delays->end(),
                                    [](const auto& entry) { return entry.second == 0; });
  if (several && !delays->empty() && all_zero) {
    Cancel none;
    auto recovered = co_await recover_unreachable(shared, std::move(none));
    if (!recovered) {
      EngineGuard guard = co_await lock_engine(shared);
      engine_log(guard.engine(), std::string(kRecheckIncomplete) + recovered.error().chain_text());
    }
  }
  co_return DispatchResult(delay_json(*delays));
}

asio::awaitable<Outcome> unlocked_arm(SharedEngine shared, control::Command command, Cancel cancel,
                                      std::shared_ptr<DispatchServices> services) {
  if (std::holds_alternative<cmd::RecoverUnreachable>(command)) {
    Cancel none;
    auto notice = co_await recover_unreachable(shared, std::move(none));
    if (!notice) co_return std::unexpected(std::move(notice.error()));
    if (!*notice) co_return null_result();
    co_return DispatchResult(core::JsonValue(std::move(**notice)));
  }
  if (auto* c = std::get_if<cmd::Import>(&command)) {
    FetchRequest request{std::move(c->name), std::move(c->source), std::move(c->id),
                         c->expect_current};
    co_return done(
        co_await fetch_subscription_source(shared, std::move(request), std::move(cancel)));
  }
  if (auto* c = std::get_if<cmd::SubscriptionSource>(&command)) {
    core::Result<core::JsonValue> page =
        co_await services->subscription_source(shared, std::move(c->request), std::move(cancel));
    if (!page) co_return std::unexpected(std::move(page.error()));
    co_return DispatchResult(std::move(*page));
  }
  if (auto* c = std::get_if<cmd::Delay>(&command))
    co_return co_await delay_arm(shared, std::move(*c));
  if (std::holds_alternative<cmd::GeoUpdate>(command))
    co_return done(co_await services->download_geodata(shared, std::move(cancel)));
  UpdateSelection selection;
  if (std::holds_alternative<cmd::UpdatePrepareTerminal>(command)) selection.terminal = true;
  if (auto* c = std::get_if<cmd::UpdateSelected>(&command)) {
    selection =
        UpdateSelection{c->terminal, c->start_after_install, std::move(c->version), c->preview};
  }
  if (selection.start_after_install && !selection.terminal)
    co_return core::fail(kStartAfterInstallTerminalOnly);
  core::Result<core::JsonValue> installed =
      co_await services->install_update(shared, std::move(cancel), std::move(selection));
  if (!installed) co_return std::unexpected(std::move(installed.error()));
  co_return DispatchResult(std::move(*installed));
}

asio::awaitable<core::Result<void>> unavailable(const char* text) {
  co_return core::fail(text);
}

}  // namespace

// --- services -------------------------------------------------------------------------

asio::awaitable<core::Result<void>> DispatchServices::download_geodata(SharedEngine shared,
                                                                       Cancel cancel) {
  return runtime::download_geodata(std::move(shared), std::move(cancel));
}

asio::awaitable<core::Result<void>> DispatchServices::install_geodata(Engine& engine,
                                                                      std::filesystem::path path) {
  return runtime::install_geodata(engine, std::move(path));
}

asio::awaitable<core::Result<core::JsonValue>> DispatchServices::subscription_source(
    SharedEngine shared, core::SourceRequest request, Cancel cancel) {
  core::Result<core::SourcePage> page = co_await runtime::subscription_source(
      std::move(shared), std::move(request), std::move(cancel));
  if (!page) co_return std::unexpected(std::move(page.error()));
  auto json = core::to_json_value(*page);
  if (!json) co_return core::fail(json.error().text());
  co_return std::move(*json);
}

asio::awaitable<core::Result<core::JsonValue>> DispatchServices::install_update(SharedEngine,
                                                                                Cancel,
                                                                                UpdateSelection) {
  co_return core::fail(kUpdateUnavailable);
}

asio::awaitable<core::Result<void>> DispatchServices::commit_terminal_update(
    Engine&, std::filesystem::path) {
  return unavailable(kUpdateUnavailable);
}

asio::awaitable<core::Result<void>> DispatchServices::send_notification(std::string title,
                                                                        std::string message) {
  return runtime::send_notification(std::move(title), std::move(message));
}

core::Result<bool> DispatchServices::autostart_enabled() {
  return runtime::autostart_enabled();
}

core::Result<void> DispatchServices::write_autostart_entry(bool enabled) {
  return runtime::write_autostart_entry(enabled);
}

// --- the frame --------------------------------------------------------------------------

bool runs_without_engine_lock(const control::Command& command) {
  return tag_in(command, kUnlocked);
}

bool bumps_engine_revision(const control::Command& command) {
  return tag_in(command, kMutating);
}

core::Result<void> command_lock_error(const control::Command& command,
                                      const core::Settings& settings) {
  if (tag_in(command, kUngated)) return {};
  if (const auto* c = std::get_if<cmd::Settings>(&command))
    return core::protection_change_lock_error(settings, c->settings);
  if (const auto* c = std::get_if<cmd::ConfigSet>(&command)) {
    if (c->key == "mixed_port") {
      // A port that cannot be used is refused by the arm with its own text
      // ("代理端口必须非零", the reader's error) before anything changes.
      auto port = core::decode_json_value<std::uint16_t>(c->value);
      if (!port || *port == 0) return {};
      core::Settings next = settings;
      next.mixed_port = *port;
      return core::protection_change_lock_error(settings, next);
    }
    core::Result<core::Settings> next = apply_config_set(settings, c->key, c->value);
    if (!next) return std::unexpected(std::move(next.error()));
    return core::protection_change_lock_error(settings, *next);
  }
  if (const auto* c = std::get_if<cmd::Protect>(&command); c && !c->enabled) return {};
  if (const auto* c = std::get_if<cmd::Autostart>(&command); c && !c->enabled) return {};
  return core::protection_lock_error(settings);
}

asio::awaitable<core::Result<void>> ensure_core_started(Engine& engine) {
  if (core_running(engine)) co_return core::Result<void>();
  if (auto locked = core::protection_lock_error(engine.settings); !locked) co_return locked;
  co_return co_await start_engine(engine);
}

bool json_equal(const core::JsonValue& a, const core::JsonValue& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_float() || b.is_float()) return double_equal(a, b);
    return a == b;
  }
  if (a.storage().index() != b.storage().index()) return false;
  if (a.is_array()) {
    const auto& x = a.as_array();
    const auto& y = b.as_array();
    if (x.size() != y.size()) return false;
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!json_equal(x[i], y[i])) return false;
    return true;
  }
  if (a.is_object()) {
    const auto& x = a.as_object();
    const auto& y = b.as_object();
    if (x.size() != y.size()) return false;
    for (const auto& [key, value] : x) {
      const auto other = y.find(key);
      if (other == y.end() || !json_equal(value, other->second)) return false;
    }
    return true;
  }
  return a == b;
}

bool settings_match_expected(const std::optional<core::JsonValue>& expected,
                             const core::Settings& settings) {
  if (!expected) return true;
  auto current = core::to_json_value(settings);
  if (!current) return false;
  return json_equal(*expected, *current);
}

asio::awaitable<core::Result<void>> apply_rule_change(Engine& engine, std::string id,
                                                      const core::RuleDocumentSource& profile,
                                                      control::RuleChange change) {
  core::ProfileRules rules = core::rules_for_profile(engine.settings, id, profile.builtin);
  if (auto applied = apply_rule_change_to_rules(change, profile, rules); !applied)
    co_return applied;
  std::optional<std::string> unconditional;
  co_return co_await save_rules(engine, std::move(id), std::move(rules), std::move(unconditional));
}

asio::awaitable<core::Result<DispatchResult>> dispatch_command(
    SharedEngine engine, control::Command command, control::Owner owner, Cancel cancel,
    std::shared_ptr<DispatchServices> services) {
  {
    EngineGuard guard = co_await lock_engine(engine);
    if (auto gate = command_lock_error(command, guard->settings); !gate)
      co_return std::unexpected(std::move(gate.error()));
  }
  if (runs_without_engine_lock(command))
    co_return co_await unlocked_arm(std::move(engine), std::move(command), std::move(cancel),
                                    std::move(services));
  EngineGuard guard = co_await lock_engine(engine);
  if (auto gate = command_lock_error(command, guard->settings); !gate)
    co_return std::unexpected(std::move(gate.error()));
  if (bumps_engine_revision(command)) bump_engine_revision(guard.engine());
  co_return co_await locked_arm(guard.engine(), std::move(command), owner, std::move(services));
}

CommandDispatcher::CommandDispatcher(std::shared_ptr<DispatchServices> services)
    : services_(std::move(services)) {}

asio::awaitable<core::Result<DispatchResult>> CommandDispatcher::dispatch(control::Command command,
                                                                          SharedEngine engine,
                                                                          control::Owner owner,
                                                                          Cancel cancel) {
  return dispatch_command(std::move(engine), std::move(command), owner, std::move(cancel),
                          services_);
}

}  // namespace vantrell::runtime
