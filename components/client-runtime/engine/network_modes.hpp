#pragma once

// The engine's network-mode operations behind the NetworkModes seam that
// the core's start, stop and restart use: the proxy mode (proxy_mode.hpp),
// the routing mode and TUN switch (routing_mode.hpp), and the host check
// after TUN has come up, which repeats the host network inspection for a
// short while before it gives up with the message naming the routes that
// bypass TUN. The Claude protection's guard is not started here yet.

#include <chrono>

#include <boost/asio/awaitable.hpp>

#include "client-core/codec/json_value.hpp"
#include "client-runtime/engine/platform.hpp"

namespace vantrell::runtime {

// The host check: at most this many inspections, this far apart.
inline constexpr int kHostCheckAttempts = 6;
inline constexpr std::chrono::milliseconds kHostCheckPause{250};

class EngineNetworkModes : public NetworkModes {
 public:
  core::Result<HostRouteSnapshot> host_route_snapshot() override;
  boost::asio::awaitable<core::Result<void>> set_proxy_mode(Engine& engine,
                                                            core::ProxyMode mode) override;
  boost::asio::awaitable<core::Result<void>> apply_mode_value(Engine& engine,
                                                              std::string mode) override;
  boost::asio::awaitable<core::Result<void>> switch_tun(Engine& engine, bool enabled) override;
  boost::asio::awaitable<core::Result<void>> inspect_tun_network(Engine& engine) override;
  // Up to kHostCheckAttempts inspections, kHostCheckPause apart, while a
  // sampled route leaves through a physical interface; the last one's
  // message ("TUN 已开启，但…") is the failure.
  boost::asio::awaitable<core::Result<void>> probe_host_dns(Engine& engine, core::JsonValue configs,
                                                            bool force_ipv6) override;
  void ensure_protection_guard(Engine& engine) override;
  boost::asio::awaitable<core::Result<std::optional<NetworkState>>> capture_network_state(
      Engine& engine) override;
  boost::asio::awaitable<core::Result<void>> restore_network_state(Engine& engine,
                                                                   NetworkState state) override;

  // One host network inspection for the current user (host_network.hpp).
  virtual boost::asio::awaitable<core::JsonValue> inspect_host(Engine& engine);
};

}  // namespace vantrell::runtime
