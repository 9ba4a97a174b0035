#pragma once

// What the engine's core life cycle asks of services that are built in their
// own right elsewhere: the desktop's system proxy, the TUN device and its
// authorisation, the host's routes, and the network-mode operations of a
// running core (proxy mode, routing mode, TUN switch, host network check,
// protection guard). The engine holds one of each as a narrow interface; the
// defaults here do the least that keeps a start, a stop and a restart correct,
// and tests put doubles in their place.

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/codec/json_value.hpp"
#include "client-core/config/protection.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/tun/tun_host.hpp"

namespace vantrell::runtime {

struct Engine;

// The desktop's system proxy. Its restore record `system-proxy.json` is the
// platform's own format; the engine only passes its path.
class SystemProxyPlatform {
 public:
  virtual ~SystemProxyPlatform() = default;
  // When the record exists and the desktop still shows the program's proxy,
  // writes the recorded settings back and removes the record; whether
  // something was restored.
  virtual core::Result<bool> restore(const std::filesystem::path& record) = 0;
  // Whether the desktop still shows the settings the record holds (false
  // without a record).
  virtual core::Result<bool> active(const std::filesystem::path& record) = 0;
  // Records the desktop's settings and points its proxy at the mixed port.
  virtual core::Result<void> enable(const std::filesystem::path& record,
                                    std::uint16_t mixed_port) = 0;
  // Whether this desktop's proxy can be set at all (refused on COSMIC).
  virtual core::Result<void> supported();
};

// The TUN device and the core's network capabilities.
class TunPlatform {
 public:
  virtual ~TunPlatform() = default;
  // `/dev/net/tun` exists, is a character device and opens.
  virtual core::Result<void> check_tun_device() = 0;
  // Whether the process holds the network capabilities (bits 12 and 13).
  virtual core::Result<bool> core_tun_capabilities(pid_t pid) = 0;
  // Blocking: asks the user to authorise TUN for the core at `core_path`.
  virtual core::Result<void> request_tun_authorization(const std::filesystem::path& core_path,
                                                       bool terminal) = 0;
  // Where the install tree and the system tools are: which program starts
  // the installed core follows from it.
  virtual TunHost host() const { return {}; }
};

// The device and capability checks of this machine and the authorisation
// through polkit, on the install tree of `host`.
std::shared_ptr<TunPlatform> system_tun_platform(TunHost host = {});

// The host's default routes as read at a core start.
struct HostRouteSnapshot {
  std::string ipv4_table;                 // /proc/net/route
  std::optional<std::string> ipv6_table;  // /proc/net/ipv6_route, when readable
};

// The running state that must survive a restart of the core.
struct NetworkState {
  std::string mode;  // routing mode: "rule", "global" or "direct"
  bool tun = false;
  bool system_proxy = false;
  // The current node of every selector group that has one, by group name.
  std::vector<std::pair<std::string, std::string>> selections;

  friend bool operator==(const NetworkState&, const NetworkState&) = default;
};

// What switching the Claude protection on has resolved from the running
// core: the active profile, the routing mode ("direct" read as "rule"), the
// concrete node the traffic goes through now, its provider, and the
// automatic groups met on the way with their current member.
struct ProtectionTarget {
  std::string profile_id;
  std::string mode;
  std::string node;
  std::optional<std::string> provider;
  std::vector<std::pair<std::string, std::string>> automatic_groups;
};

// The network-mode operations on a running core. Every operation runs with
// the engine to itself.
class NetworkModes {
 public:
  virtual ~NetworkModes() = default;
  // Blocking: the host's default routes.
  virtual core::Result<HostRouteSnapshot> host_route_snapshot() = 0;
  virtual boost::asio::awaitable<core::Result<void>> set_proxy_mode(Engine& engine,
                                                                    core::ProxyMode mode) = 0;
  virtual boost::asio::awaitable<core::Result<void>> apply_mode_value(Engine& engine,
                                                                      std::string mode) = 0;
  virtual boost::asio::awaitable<core::Result<void>> switch_tun(Engine& engine, bool enabled) = 0;
  // Checks that the host's routes leave through TUN.
  virtual boost::asio::awaitable<core::Result<void>> inspect_tun_network(Engine& engine) = 0;
  // The same check against the core's live `configs` reply; IPv6 is judged
  // whatever the configuration says when `force_ipv6` (a protection).
  // Nothing when the routes fit.
  virtual boost::asio::awaitable<core::Result<void>> probe_host_dns(Engine& engine,
                                                                    core::JsonValue configs,
                                                                    bool force_ipv6) = 0;
  // Starts the Claude protection's connection guard when it should run.
  virtual void ensure_protection_guard(Engine& engine) = 0;
  // Builds the protection record for `target` and puts it in force, or
  // ends the recorded protection when there is no target. Until the
  // protection machinery exists both are refused and nothing changes.
  virtual boost::asio::awaitable<core::Result<void>> protection_switch(
      Engine& engine, std::optional<ProtectionTarget> target);
  // None when no core runs.
  virtual boost::asio::awaitable<core::Result<std::optional<NetworkState>>> capture_network_state(
      Engine& engine) = 0;
  // Starts the core again and puts the captured state back.
  virtual boost::asio::awaitable<core::Result<void>> restore_network_state(Engine& engine,
                                                                           NetworkState state) = 0;
};

// The engine's own operations (network_modes.hpp).
std::shared_ptr<NetworkModes> engine_network_modes();

}  // namespace vantrell::runtime
