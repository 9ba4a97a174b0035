#pragma once

// The host's default routes, read from the kernel over a NETLINK_ROUTE
// socket (a route dump per address family), and the parsing of the route
// messages, which the tests feed with recorded dumps.
//
// A default route is a unicast route of the main table with a zero-length
// destination; reject, blackhole, unreachable and prohibit routes are not
// default routes. Blocking: run it on the blocking pool.

#include <cstdint>
#include <span>
#include <vector>

#include "client-core/error/error.hpp"
#include "client-runtime/engine/network_watch.hpp"

namespace vantrell::runtime {

inline constexpr char kIpv4RouteReadFailed[] = "读取 IPv4 路由失败";
inline constexpr char kIpv4RouteInvalid[] = "IPv4 路由记录无效";
inline constexpr char kIpv6RouteReadFailed[] = "读取 IPv6 路由失败";
inline constexpr char kIpv6RouteInvalid[] = "IPv6 路由记录无效";

// The default routes of `family` (AF_INET or AF_INET6) in the netlink
// messages of a route dump, in message order. A truncated or malformed
// message, or an error message of the kernel, fails with `invalid_text`.
core::Result<std::vector<DefaultRouteEntry>> parse_route_dump(std::span<const std::uint8_t> bytes,
                                                              int family, const char* invalid_text);

// Both families through one netlink socket. The IPv4 part fails the read
// ("读取 IPv4 路由失败", "IPv4 路由记录无效"); an IPv6 failure only leaves the
// IPv6 part out.
core::Result<DefaultRouteSnapshot> read_default_route();

}  // namespace vantrell::runtime
