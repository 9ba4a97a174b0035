#pragma once

// The host network facts: where traffic leaves the host and who holds the
// TUN devices that carry it. One JSON document (members in key order):
//
//   scope "current_network_namespace", observer_uid, holder_scope
//   ("all_users" | "current_user"), ipv4 and ipv6 (route results of
//   route_probes.hpp), tcp_uid_samples (one uid sample of observer_uid),
//   network_namespace (the /proc/self/ns/net link or null), ipv6_uplink
//   (ipv6_uplink.hpp), and tun_holders when a route leaves through a TUN
//   interface: {"state": "complete" | "partial", "scope", "skipped_other_users",
//   "namespace", "interfaces": {name: [holder records by pid]}} or
//   {"state": "unavailable", "reason", "scope", ("interfaces")}.
//
// The inspection never fails. Its route queries run at once on the calling
// task; the file-system work runs on the blocking pool.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/codec/json_value.hpp"
#include "client-runtime/platform/host_paths.hpp"
#include "client-runtime/platform/route_probes.hpp"

namespace vantrell::runtime {

inline constexpr std::chrono::milliseconds kTunHolderBudget{250};
inline constexpr std::size_t kTunHolderProcessLimit = 4096;
inline constexpr std::size_t kTunHolderDescriptorLimit = 16384;

// Where an inspection looks; the defaults are the host's own.
struct HostInspection {
  IpCommand ip;
  HostPaths paths;
};

std::string_view tun_holder_scope_name(bool all_users);

// No default for `where`: g++ 12 destroys a default argument of a
// coroutine called in a co_await expression twice.
boost::asio::awaitable<core::JsonValue> inspect_host_network(bool all_users,
                                                             core::BlockingPool& pool,
                                                             HostInspection where);
// inspect_host_network for the current user: the desktop's background
// refresh and the engine's host check.
boost::asio::awaitable<core::JsonValue> host_network_refresh(core::BlockingPool& pool);

// Blocking: adds network_namespace and, when a route leaves through a TUN
// interface, tun_holders.
core::JsonValue linux_network_facts(core::JsonValue facts, bool all_users,
                                    const HostPaths& paths = {});

// The processes holding the TUN interfaces `names`, within `budget`.
core::JsonValue scan_tun_holders(const std::filesystem::path& proc,
                                 const std::vector<std::string>& names,
                                 std::chrono::milliseconds budget, std::uint32_t euid,
                                 bool all_users);

// The route result for the user's traffic of a family ("ipv4" or "ipv6"):
// the matching TCP/443 sample of observer_uid when the facts have samples,
// else the facts' own route; null when no sample matches.
const core::JsonValue* uid_sample_family(const core::JsonValue& facts, std::string_view family);

}  // namespace vantrell::runtime
