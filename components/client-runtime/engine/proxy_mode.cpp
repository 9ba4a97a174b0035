#include "client-runtime/engine/proxy_mode.hpp"

#include <algorithm>

#include "client-core/controller/client.hpp"
#include "client-core/controller/operations.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/readiness.hpp"
#include "client-runtime/engine/routing_mode.hpp"
#include "client-runtime/engine/system_proxy.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using core::JsonValue;
using core::ProxyMode;

asio::awaitable<core::Result<void>> set_proxy_mode(Engine& engine, ProxyMode mode) {
  if (mode == ProxyMode::off && !core_running(engine))
    co_return co_await apply_system_proxy(engine, false);
  core::Result<std::string> version = co_await read_core_version(engine);
  if (!version) co_return std::unexpected(std::move(version.error()));
  co_return co_await switch_proxy_mode(engine, mode);
}

asio::awaitable<core::Result<void>> switch_proxy_mode(Engine& engine, ProxyMode mode) {
  core::Result<ProxyMode> previous = co_await current_proxy_mode(engine);
  if (!previous) co_return std::unexpected(std::move(previous.error()));
  core::Result<void> applied = co_await apply_proxy_mode(engine, mode);
  if (applied) co_return applied;
  core::Result<void> restored = co_await apply_proxy_mode(engine, *previous);
  if (restored)
    co_return std::unexpected(std::move(applied.error()).context("代理模式切换失败，已恢复原模式"));
  co_return std::unexpected(
      std::move(applied.error())
          .context("代理模式切换失败，恢复原模式也失败：" + restored.error().chain_text()));
}

asio::awaitable<core::Result<ProxyMode>> current_proxy_mode(Engine& engine) {
  core::Result<bool> tun = co_await read_tun_enabled(engine);
  if (!tun) co_return std::unexpected(std::move(tun.error()));
  if (*tun) co_return ProxyMode::tun;
  core::Result<bool> proxy = co_await system_proxy_in_effect(engine);
  if (!proxy) co_return std::unexpected(std::move(proxy.error()));
  co_return *proxy ? ProxyMode::system : ProxyMode::off;
}

asio::awaitable<core::Result<ProxyMode>> effective_proxy_mode(Engine& engine) {
  if (core_running(engine)) co_return co_await current_proxy_mode(engine);
  core::Result<bool> proxy = co_await system_proxy_in_effect(engine);
  if (!proxy) co_return std::unexpected(std::move(proxy.error()));
  co_return *proxy ? ProxyMode::system : ProxyMode::off;
}

asio::awaitable<core::Result<void>> apply_proxy_mode(Engine& engine, ProxyMode mode) {
  core::Result<bool> tun = co_await read_tun_enabled(engine);
  if (!tun) co_return std::unexpected(std::move(tun.error()));
  if (mode != ProxyMode::tun && *tun) {
    core::Result<void> off = co_await set_tun_enabled(engine, false);
    if (!off) co_return off;
  }
  if (mode == ProxyMode::system) {
    core::Result<bool> in_effect = co_await system_proxy_in_effect(engine);
    if (!in_effect) co_return std::unexpected(std::move(in_effect.error()));
    if (*in_effect) co_return core::Result<void>{};
    co_return co_await apply_system_proxy(engine, true);
  }
  core::Result<void> removed = co_await apply_system_proxy(engine, false);
  if (!removed || mode != ProxyMode::tun || *tun) co_return removed;
  co_return co_await set_tun_enabled(engine, true);
}

asio::awaitable<core::Result<std::optional<NetworkState>>> capture_network_state(Engine& engine) {
  if (!core_running(engine)) co_return std::optional<NetworkState>();
  core::Result<JsonValue> configs =
      co_await core::controller::controller_get<JsonValue>(engine.controller, "configs");
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  core::Result<JsonValue> proxies =
      co_await core::controller::controller_get<JsonValue>(engine.controller, "proxies");
  if (!proxies) co_return std::unexpected(std::move(proxies.error()));

  NetworkState state;
  const JsonValue* mode = configs->find("mode");
  state.mode = mode && mode->is_string() ? mode->as_string() : "rule";
  state.tun = tun_enable_flag(*configs);
  core::Result<bool> proxy = co_await system_proxy_in_effect(engine);
  if (!proxy) co_return std::unexpected(std::move(proxy.error()));
  state.system_proxy = *proxy;

  if (const JsonValue* groups = proxies->find("proxies"); groups && groups->is_object()) {
    // The object's members come in ascending byte order of the group names.
    for (const auto& [name, group] : groups->as_object()) {
      const JsonValue* type = group.find("type");
      const JsonValue* now = group.find("now");
      if (type && type->is_string() && type->as_string() == "Selector" && now && now->is_string() &&
          !now->as_string().empty())
        state.selections.emplace_back(name, now->as_string());
    }
  }
  co_return std::optional<NetworkState>(std::move(state));
}

asio::awaitable<core::Result<void>> restore_network_state(Engine& engine, NetworkState state) {
  core::Result<void> step = co_await start_core_with_record(engine);
  if (!step) co_return step;
  step = co_await apply_mode_value(engine, state.mode);
  if (!step) co_return step;
  for (const auto& [group, node] : state.selections) {
    step = co_await core::controller::select_proxy(engine.controller, group, node);
    if (!step) co_return step;
  }
  if (state.tun) {
    step = co_await set_tun_mode(engine, true);
    if (!step) co_return step;
    if (protection_set(engine.settings)) {
      step = co_await inspect_tun_network(engine);
      if (!step) co_return step;
    }
  }
  if (state.system_proxy) {
    core::Result<bool> in_effect = co_await system_proxy_in_effect(engine);
    if (!in_effect) co_return std::unexpected(std::move(in_effect.error()));
    if (!*in_effect) {
      step = co_await set_proxy_mode(engine, ProxyMode::system);
      if (!step) co_return step;
    }
  }
  if (state.tun) engine.network->ensure_protection_guard(engine);
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<void>> inspect_tun_network(Engine& engine) {
  core::Result<JsonValue> configs =
      co_await core::controller::controller_get<JsonValue>(engine.controller, "configs");
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  co_return co_await engine.network->probe_host_dns(engine, std::move(*configs), true);
}

}  // namespace vantrell::runtime
