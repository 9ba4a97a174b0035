// Prints the host's default routes as read_default_route sees them, one
// line per route: "4 IFINDEX GATEWAY METRIC" or "6 ...", then "ipv6 none"
// when the IPv6 table could not be read. Exit status 1 when the read fails.
// The network-namespace test runs it inside a namespace of its own.

#include <cstdio>

#include "client-runtime/platform/default_route.hpp"

int main() {
  auto snapshot = vantrell::runtime::read_default_route();
  if (!snapshot) {
    std::printf("error %s\n", snapshot.error().chain_text().c_str());
    return 1;
  }
  for (const auto& route : snapshot->ipv4)
    std::printf("4 %u %s %u\n", route.interface_index, route.gateway.c_str(), route.metric);
  if (!snapshot->ipv6) std::printf("ipv6 none\n");
  for (const auto& route :
       snapshot->ipv6.value_or(std::vector<vantrell::runtime::DefaultRouteEntry>{}))
    std::printf("6 %u %s %u\n", route.interface_index, route.gateway.c_str(), route.metric);
  return 0;
}
