#pragma once

// Which local addresses and DNS servers the host uses for its default
// routes: the kernel's routing tables, the C library's interface list and
// the resolver files. Blocking: run it on the blocking pool.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client-core/codec/ip_address.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/platform/host_paths.hpp"
#include "client-runtime/platform/ipv6_uplink.hpp"

namespace vantrell::runtime {

// (interface name, gateway label): "4:" + the gateway field of the IPv4
// table or "6:" + the next hop of the IPv6 table, as printed.
using DefaultRoute = std::pair<std::string, std::string>;

struct LocalNetworkFacts {
  // The IPv4 addresses of the default-route interfaces in ascending order,
  // then at most one IPv6 address (the lowest).
  std::vector<core::IpAddress> addresses;
  // At most 4 usable resolver addresses, in file order.
  std::vector<core::IpAddress> dns_servers;
  friend bool operator==(const LocalNetworkFacts&, const LocalNetworkFacts&) = default;
};

struct RouteAndIpv6Sample {
  std::vector<DefaultRoute> routes;
  std::optional<Ipv6UplinkObservation> ipv6_uplink;  // none when it could not be observed
};

// The default routes of both tables (up, not reject, not via "lo"), sorted,
// no repeats. Errors: "读取 IPv4 路由失败", "读取 IPv6 路由失败", "IPv4 路由记录无效",
// "IPv6 路由记录无效" or a number format error. A host without an IPv6 table
// has no IPv6 default routes.
core::Result<std::vector<DefaultRoute>> default_route_interfaces(const HostPaths& paths = {});

// The addresses of the routes' interfaces and the resolver's servers;
// "读取网卡地址失败" when the interface list cannot be read.
core::Result<LocalNetworkFacts> interface_addresses_and_dns(const std::vector<DefaultRoute>& routes,
                                                            const HostPaths& paths = {});
// The same from already listed interface addresses (name, address).
LocalNetworkFacts addresses_and_dns_from(
    const std::vector<DefaultRoute>& routes,
    const std::vector<std::pair<std::string, core::IpAddress>>& interface_addresses,
    const HostPaths& paths);

core::Result<LocalNetworkFacts> local_network_facts(const HostPaths& paths = {});

// Not unspecified, loopback, link-local (169.254/16, fe80::/10) or site-local (fec0::/16).
bool usable_dns_address(const core::IpAddress& address);

core::Result<RouteAndIpv6Sample> route_and_ipv6_sample(const HostPaths& paths = {});

}  // namespace vantrell::runtime
