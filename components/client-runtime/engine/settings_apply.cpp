#include "client-runtime/engine/settings_apply.hpp"

#include <vector>

#include <fmt/format.h>

#include "client-core/codec/json.hpp"
#include "client-core/config/port_reservation.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/controller/client.hpp"
#include "client-runtime/engine/config_commit.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/remote.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

struct SaveJob {
  std::filesystem::path data_dir;
  core::Settings settings;
  core::Result<void> operator()() const { return core::save_settings(data_dir, settings); }
};

asio::awaitable<core::Result<void>> save(Engine& engine, const core::Settings& settings) {
  SaveJob job{engine.data_dir, settings};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

// A listener on 127.0.0.1:`port`, held while the running state is captured.
core::Result<core::TcpListener> hold_port(std::uint16_t port) {
  core::Result<core::TcpListener> listener = listen_on_loopback(port);
  if (!listener)
    return std::unexpected(
        std::move(listener.error()).context(fmt::format("端口 {} 已被占用，设置未改变", port)));
  return listener;
}

// Saves `settings` and installs a controller client built from them.
asio::awaitable<core::Result<void>> install_settings(Engine& engine, core::Settings settings) {
  if (auto saved = co_await save(engine, settings); !saved) co_return saved;
  auto client = core::controller::controller_client_for(settings, engine.controller);
  if (!client) co_return std::unexpected(std::move(client.error()));
  engine.controller = std::move(*client);
  engine.settings = std::move(settings);
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<void>> apply_restart(Engine& engine, core::Settings next) {
  const bool running = core_running(engine);
  std::vector<core::TcpListener> held;
  for (std::uint16_t port : {next.controller_port, next.mixed_port}) {
    if (running && (port == engine.settings.controller_port || port == engine.settings.mixed_port))
      continue;
    core::Result<core::TcpListener> listener = hold_port(port);
    if (!listener) co_return std::unexpected(std::move(listener.error()));
    held.push_back(std::move(*listener));
  }
  core::Settings old = engine.settings;
  core::Result<std::optional<NetworkState>> state =
      co_await engine.network->capture_network_state(engine);
  if (!state) co_return std::unexpected(std::move(state.error()));
  held.clear();
  if (running) {
    if (auto stopped = co_await stop_engine(engine); !stopped) co_return stopped;
  }
  core::Result<void> applied = co_await install_settings(engine, std::move(next));
  if (applied && running && *state)
    applied = co_await engine.network->restore_network_state(engine, **state);
  if (applied) co_return applied;

  core::Error failure = std::move(applied.error());
  if (auto stopped = co_await stop_engine(engine); !stopped)
    co_return std::unexpected(std::move(stopped.error()).context("设置应用失败，停止新内核失败"));
  if (auto restored = co_await install_settings(engine, std::move(old)); !restored)
    co_return restored;
  if (running && *state) {
    if (auto back = co_await engine.network->restore_network_state(engine, **state); !back)
      co_return std::unexpected(
          std::move(back.error()).context("设置已恢复，但旧内核重新启动失败"));
  }
  co_return std::unexpected(std::move(failure).context("设置应用失败，已恢复旧端口与运行状态"));
}

}  // namespace

SettingsChange classify_settings_change(const core::Settings& current, const core::Settings& next) {
  if (current.controller_port != next.controller_port || current.mixed_port != next.mixed_port ||
      current.secret != next.secret)
    return SettingsChange::restart;
  if (current.dns_override != next.dns_override || current.fake_ip != next.fake_ip ||
      current.fake_ip_exclusions != next.fake_ip_exclusions ||
      current.fake_ip_disabled_defaults != next.fake_ip_disabled_defaults ||
      current.ipv6 != next.ipv6 || current.udp != next.udp)
    return SettingsChange::regenerate;
  return SettingsChange::plain;
}

asio::awaitable<core::Result<void>> apply_settings(Engine& engine, core::Settings next) {
  if (engine_is_remote(engine)) {
    // The background refuses the change when its settings are no longer the
    // ones this mirror shows.
    auto seen = core::to_json_value(engine.settings);
    if (!seen) co_return core::fail(seen.error().text());
    core::control::Command command =
        core::control::command::Settings{std::move(next), std::move(*seen)};
    co_return co_await forward_done(engine, std::move(command));
  }
  core::normalize_settings(next);
  next.direct_download_port = engine.settings.direct_download_port;
  if (auto valid = core::validate_settings(next); !valid) co_return valid;
  if (auto locked = core::protection_change_lock_error(engine.settings, next); !locked)
    co_return locked;
  if (next.claude_protection != engine.settings.claude_protection)
    co_return core::fail("请使用 Claude 保护开关");
  if (next.global_override_enabled != engine.settings.global_override_enabled)
    co_return core::fail("请使用全局覆写编辑器");
  switch (classify_settings_change(engine.settings, next)) {
    case SettingsChange::restart:
      co_return co_await apply_restart(engine, std::move(next));
    case SettingsChange::regenerate:
      if (next.active_profile) {
        const std::string id = *next.active_profile;
        co_return co_await commit_settings_with_profile(engine, std::move(next), id, true);
      }
      [[fallthrough]];
    case SettingsChange::plain:
      break;
  }
  if (auto saved = co_await save(engine, next); !saved) co_return saved;
  engine.settings = std::move(next);
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<void>> change_mixed_port(Engine& engine, std::uint16_t port) {
  if (engine_is_remote(engine)) {
    core::control::Command command = core::control::command::Ports{port};
    co_return co_await forward_done(engine, std::move(command));
  }
  core::Settings next = engine.settings;
  next.mixed_port = port;
  if (port == engine.settings.controller_port) {
    core::Result<core::TcpListener> picked = core::reserve_controller_port(0, port);
    if (!picked) co_return std::unexpected(std::move(picked.error()));
    core::Result<std::uint16_t> number = picked->local_port();
    if (!number) co_return std::unexpected(std::move(number.error()));
    next.controller_port = *number;
  }
  co_return co_await apply_settings(engine, std::move(next));
}

}  // namespace vantrell::runtime
