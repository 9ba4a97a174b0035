#pragma once

// Where the kernel would send traffic, asked without changing anything: the
// iproute2 program `ip` in its JSON mode, run as the program's own user.
// Every answer becomes a small JSON object with a "state" ("observed",
// "partial" or "unknown") and either the facts or a machine "reason"; a
// probe never fails as an operation.
//
//   route result: {"state": "observed", "interface": dev,
//     "kind": "tun" | "other" | "unknown"}, or {"state": "unknown",
//     "reason": "route_query_timeout" | "ip_command_unavailable" |
//     "route_unavailable" | "tcp_route_unavailable" |
//     "invalid_route_response" | "interface_unavailable"}
//   uid sample: {"destination_port": 443, "ipv4": route, "ipv6": route,
//     "protocol": "tcp", "uid": n}
//   policy result: {"state": "observed" | "partial", "total": n,
//     "rules": [at most 256]}, or {"state": "unknown",
//     "reason": "policy_query_timeout" | "ip_command_unavailable" |
//     "policy_unavailable" | "policy_response_too_large" |
//     "invalid_policy_response"}
//
// Each query runs `ip` as a child of the calling task's executor under a
// limit of 2 s; the child is killed when the query is abandoned.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "client-core/codec/json_value.hpp"

namespace vantrell::runtime {

inline constexpr std::string_view kIpv4ProbeDestination = "1.1.1.1";
inline constexpr std::string_view kIpv6ProbeDestination = "2606:4700:4700::1111";
inline constexpr std::size_t kPolicyResponseLimit = 65536;
inline constexpr std::size_t kPolicyRuleLimit = 256;

struct IpCommand {
  // The `ip` program; empty: looked up in PATH at each query.
  std::filesystem::path program;
  std::filesystem::path net_dir = "/sys/class/net";
  std::chrono::milliseconds limit{2000};
};

boost::asio::awaitable<core::JsonValue> ip_route_get(IpCommand ip, std::string family,
                                                     std::string destination);
boost::asio::awaitable<core::JsonValue> ip_route_get_tcp(IpCommand ip, std::string family,
                                                         std::string destination,
                                                         std::uint32_t uid);
// Both families' TCP/443 routes of `uid`, queried together.
boost::asio::awaitable<core::JsonValue> ip_route_get_for_uid(IpCommand ip, std::uint32_t uid);
boost::asio::awaitable<core::JsonValue> ip_rule_show(IpCommand ip, std::string family);

struct RouteProbes {
  core::JsonValue ipv4;
  core::JsonValue ipv6;
  core::JsonValue uid_sample;
};
// The IPv4 and IPv6 routes and the uid sample, all at once.
boost::asio::awaitable<RouteProbes> join_route_probes(IpCommand ip, std::uint32_t uid);

struct PolicyProbes {
  core::JsonValue ipv4;
  core::JsonValue ipv6;
  std::optional<core::JsonValue> uid_sample;
};
// Both families' rules and, when a uid is given, its sample, all at once.
boost::asio::awaitable<PolicyProbes> join_policy_probes(IpCommand ip,
                                                        std::optional<std::uint32_t> uid);

// The route result of `ip -j route get` output; the interface's kind from
// its directory under `net_dir` ("tun_flags" present: a TUN device).
core::JsonValue parse_route_response(std::string_view output, const std::filesystem::path& net_dir);
// The policy result of `ip -j rule show` output.
core::JsonValue parse_policy_response(std::string_view output);

}  // namespace vantrell::runtime
