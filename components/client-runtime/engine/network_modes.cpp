#include "client-runtime/engine/network_modes.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/storage/files.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/proxy_mode.hpp"
#include "client-runtime/engine/routing_mode.hpp"
#include "client-runtime/platform/host_network.hpp"
#include "client-runtime/platform/host_network_view.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {
constexpr std::uint64_t kRouteTableLimit = 4 * 1024 * 1024;
}  // namespace

core::Result<HostRouteSnapshot> EngineNetworkModes::host_route_snapshot() {
  HostRouteSnapshot snapshot;
  auto ipv4 = core::read_file_limited("/proc/net/route", kRouteTableLimit);
  if (!ipv4) return std::unexpected(std::move(ipv4.error()).context("读取 IPv4 路由失败"));
  snapshot.ipv4_table = std::move(*ipv4);
  if (auto ipv6 = core::read_file_limited("/proc/net/ipv6_route", kRouteTableLimit))
    snapshot.ipv6_table = std::move(*ipv6);
  return snapshot;
}

asio::awaitable<core::Result<void>> EngineNetworkModes::set_proxy_mode(Engine& engine,
                                                                       core::ProxyMode mode) {
  co_return co_await runtime::set_proxy_mode(engine, mode);
}

asio::awaitable<core::Result<void>> EngineNetworkModes::apply_mode_value(Engine& engine,
                                                                         std::string mode) {
  co_return co_await runtime::apply_mode_value(engine, std::move(mode));
}

asio::awaitable<core::Result<void>> EngineNetworkModes::switch_tun(Engine& engine, bool enabled) {
  co_return co_await runtime::switch_tun(engine, enabled);
}

asio::awaitable<core::Result<void>> EngineNetworkModes::inspect_tun_network(Engine& engine) {
  co_return co_await runtime::inspect_tun_network(engine);
}

asio::awaitable<core::Result<void>> EngineNetworkModes::probe_host_dns(Engine& engine,
                                                                       core::JsonValue configs,
                                                                       bool force_ipv6) {
  for (int attempt = 0;; ++attempt) {
    core::JsonValue facts = co_await inspect_host(engine);
    std::optional<std::string> problem = tun_bypass_message(facts, configs, force_ipv6);
    if (!problem) co_return core::Result<void>{};
    if (attempt + 1 == kHostCheckAttempts) co_return core::fail(std::move(*problem));
    asio::steady_timer pause(co_await asio::this_coro::executor, kHostCheckPause);
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

void EngineNetworkModes::ensure_protection_guard(Engine&) {}

asio::awaitable<core::Result<std::optional<NetworkState>>>
EngineNetworkModes::capture_network_state(Engine& engine) {
  co_return co_await runtime::capture_network_state(engine);
}

asio::awaitable<core::Result<void>> EngineNetworkModes::restore_network_state(Engine& engine,
                                                                              NetworkState state) {
  co_return co_await runtime::restore_network_state(engine, std::move(state));
}

asio::awaitable<core::JsonValue> EngineNetworkModes::inspect_host(Engine& engine) {
  co_return co_await host_network_refresh(engine.pool);
}

std::shared_ptr<NetworkModes> engine_network_modes() {
  return std::make_shared<EngineNetworkModes>();
}

}  // namespace vantrell::runtime
