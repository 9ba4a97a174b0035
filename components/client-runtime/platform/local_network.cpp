#include "client-runtime/platform/local_network.hpp"

#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "client-runtime/platform/host_text.hpp"

namespace vantrell::runtime {

namespace {

constexpr std::size_t kRouteTableLimit = 4 * 1024 * 1024;
constexpr std::uint32_t kRouteUp = 0x0001;
constexpr std::uint32_t kRouteReject = 0x0200;
constexpr std::size_t kDnsServerLimit = 4;

bool is_loopback(const core::IpAddress& address) {
  if (!address.v6) return address.bytes[0] == 127;
  std::array<std::uint8_t, 16> loopback{};
  loopback[15] = 1;
  return address.bytes == loopback;
}

bool address_less(const core::IpAddress& a, const core::IpAddress& b) {
  return std::tie(a.v6, a.bytes) < std::tie(b.v6, b.bytes);
}

// The "nameserver" lines whose address parses (a zone suffix does not).
std::vector<core::IpAddress> resolver_servers(const std::string& text) {
  std::vector<core::IpAddress> servers;
  for (std::string_view line : split_text_lines(text)) {
    std::vector<std::string_view> words = split_white_space(line);
    if (words.size() < 2 || words[0] != "nameserver") continue;
    if (auto address = core::IpAddress::parse(words[1])) servers.push_back(*address);
  }
  return servers;
}

std::vector<core::IpAddress> chosen_resolvers(const HostPaths& paths) {
  auto primary = read_small_file(paths.resolv_conf, kRouteTableLimit);
  std::vector<core::IpAddress> first =
      primary ? resolver_servers(*primary) : std::vector<core::IpAddress>();
  if (std::any_of(first.begin(), first.end(), [](const auto& a) { return !is_loopback(a); }))
    return first;
  // Only the local stub resolver: its upstream servers are in systemd-resolved's own file.
  if (auto resolved = read_small_file(paths.resolved_conf, kRouteTableLimit)) {
    std::vector<core::IpAddress> second = resolver_servers(*resolved);
    if (!second.empty()) return second;
  }
  return first;
}

}  // namespace

core::Result<std::vector<DefaultRoute>> default_route_interfaces(const HostPaths& paths) {
  auto v4 = read_small_file(paths.proc / "net" / "route", kRouteTableLimit);
  if (!v4) return std::unexpected(std::move(v4.error()).context("读取 IPv4 路由失败"));
  std::string v6;
  if (auto table = read_small_file(paths.proc / "net" / "ipv6_route", kRouteTableLimit)) {
    v6 = std::move(*table);
  } else if (!core::is_not_found(table.error())) {
    return std::unexpected(std::move(table.error()).context("读取 IPv6 路由失败"));
  }

  std::set<DefaultRoute> routes;
  std::vector<std::string_view> lines = split_text_lines(*v4);
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (trim_ascii(lines[i]).empty()) continue;
    std::vector<std::string_view> f = split_white_space(lines[i]);
    if (f.size() < 8) return core::fail("IPv4 路由记录无效");
    auto flags = parse_hex_u32(f[3]);
    if (!flags) return std::unexpected(std::move(flags.error()));
    bool default_route =
        f[1] == "00000000" && f[7] == "00000000" && (*flags & kRouteUp) && !(*flags & kRouteReject);
    if (default_route && f[0] != "lo") routes.emplace(std::string(f[0]), "4:" + std::string(f[2]));
  }
  for (std::string_view line : split_text_lines(v6)) {
    if (trim_ascii(line).empty()) continue;
    std::vector<std::string_view> f = split_white_space(line);
    if (f.size() < 10) return core::fail("IPv6 路由记录无效");
    auto flags = parse_hex_u32(f[8]);
    if (!flags) return std::unexpected(std::move(flags.error()));
    bool default_route = f[0] == std::string(32, '0') && f[1] == "00" && (*flags & kRouteUp) &&
                         !(*flags & kRouteReject);
    if (default_route && f[9] != "lo") routes.emplace(std::string(f[9]), "6:" + std::string(f[4]));
  }
  return std::vector<DefaultRoute>(routes.begin(), routes.end());
}

LocalNetworkFacts addresses_and_dns_from(
    const std::vector<DefaultRoute>& routes,
    const std::vector<std::pair<std::string, core::IpAddress>>& interface_addresses,
    const HostPaths& paths) {
  LocalNetworkFacts facts;
  for (const auto& [name, address] : interface_addresses) {
    bool routed = std::any_of(routes.begin(), routes.end(),
                              [&](const DefaultRoute& r) { return r.first == name; });
    bool seen =
        std::find(facts.addresses.begin(), facts.addresses.end(), address) != facts.addresses.end();
    if (routed && !seen) facts.addresses.push_back(address);
  }
  std::sort(facts.addresses.begin(), facts.addresses.end(), address_less);
  auto first_v6 = std::find_if(facts.addresses.begin(), facts.addresses.end(),
                               [](const core::IpAddress& a) { return a.v6; });
  if (first_v6 != facts.addresses.end()) facts.addresses.erase(first_v6 + 1, facts.addresses.end());

  for (const core::IpAddress& server : chosen_resolvers(paths)) {
    if (facts.dns_servers.size() == kDnsServerLimit) break;
    if (!usable_dns_address(server)) continue;
    if (std::find(facts.dns_servers.begin(), facts.dns_servers.end(), server) ==
        facts.dns_servers.end())
      facts.dns_servers.push_back(server);
  }
  return facts;
}

core::Result<LocalNetworkFacts> interface_addresses_and_dns(const std::vector<DefaultRoute>& routes,
                                                            const HostPaths& paths) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return core::fail("读取网卡地址失败");
  std::vector<std::pair<std::string, core::IpAddress>> addresses;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (!entry->ifa_addr || !entry->ifa_name) continue;
    core::IpAddress address;
    if (entry->ifa_addr->sa_family == AF_INET) {
      const auto* in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      std::memcpy(address.bytes.data(), &in->sin_addr, 4);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      const auto* in6 = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      address.v6 = true;
      std::memcpy(address.bytes.data(), &in6->sin6_addr, 16);
    } else {
      continue;
    }
    addresses.emplace_back(entry->ifa_name, address);
  }
  ::freeifaddrs(list);
  return addresses_and_dns_from(routes, addresses, paths);
}

core::Result<LocalNetworkFacts> local_network_facts(const HostPaths& paths) {
  auto routes = default_route_interfaces(paths);
  if (!routes) return std::unexpected(std::move(routes.error()));
  return interface_addresses_and_dns(*routes, paths);
}

bool usable_dns_address(const core::IpAddress& a) {
  if (!a.v6) {
    bool unspecified = a.bytes[0] == 0 && a.bytes[1] == 0 && a.bytes[2] == 0 && a.bytes[3] == 0;
    return !unspecified && a.bytes[0] != 127 && !(a.bytes[0] == 169 && a.bytes[1] == 254);
  }
  if (a.bytes == std::array<std::uint8_t, 16>{} || is_loopback(a)) return false;
  if (a.bytes[0] == 0xfe && (a.bytes[1] & 0xc0) == 0x80) return false;
  return !(a.bytes[0] == 0xfe && a.bytes[1] == 0xc0);
}

core::Result<RouteAndIpv6Sample> route_and_ipv6_sample(const HostPaths& paths) {
  auto routes = default_route_interfaces(paths);
  if (!routes) return std::unexpected(std::move(routes.error()));
  RouteAndIpv6Sample sample{std::move(*routes), std::nullopt};
  if (auto observation = ipv6_uplink_observation(paths))
    sample.ipv6_uplink = std::move(*observation);
  return sample;
}

}  // namespace vantrell::runtime
