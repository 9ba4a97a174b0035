#include "client-core/download/routes.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace vantrell::core {

std::vector<DownloadRoute> proxy_routes(std::optional<CorePorts> core,
                                        std::optional<std::string> system_proxy) {
  std::vector<DownloadRoute> routes;
  if (core) routes.push_back({fmt::format("http://127.0.0.1:{}", core->mixed), kRouteCoreProxy});
  if (system_proxy) {
    bool listed = std::any_of(routes.begin(), routes.end(),
                              [&](const DownloadRoute& r) { return r.proxy == system_proxy; });
    if (!listed) routes.push_back({std::move(system_proxy), kRouteSystemProxy});
  }
  routes.push_back({std::nullopt, kRouteDirect});
  return routes;
}

std::vector<DownloadRoute> download_routes(std::optional<CorePorts> core,
                                           std::optional<std::string> system_proxy) {
  std::vector<DownloadRoute> routes = proxy_routes(core, std::move(system_proxy));
  if (core && core->direct_download != 0) {
    routes.insert(routes.end() - 1,
                  {fmt::format("socks5h://127.0.0.1:{}", core->direct_download), kRouteCoreDirect});
  }
  routes.back().label = kRouteSystemNetwork;
  return routes;
}

std::uint64_t pack_core_ports(std::optional<CorePorts> core) {
  if (!core) return 0;
  return 1u | (std::uint64_t{core->mixed} << 16) | (std::uint64_t{core->direct_download} << 32);
}

std::optional<CorePorts> unpack_core_ports(std::uint64_t packed) {
  if ((packed & 1u) == 0) return std::nullopt;
  return CorePorts{static_cast<std::uint16_t>(packed >> 16),
                   static_cast<std::uint16_t>(packed >> 32)};
}

std::vector<DownloadRoute> download_routes_for(std::uint64_t packed, std::string_view scheme,
                                               const SystemProxyLookup& system_proxy) {
  std::optional<std::string> proxy;
  if (system_proxy) {
    auto found = system_proxy(scheme);
    if (found) proxy = std::move(*found);
  }
  return download_routes(unpack_core_ports(packed), std::move(proxy));
}

}  // namespace vantrell::core
