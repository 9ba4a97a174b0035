#pragma once

// The ordered network routes that downloads try: through the core's mixed
// port, through the desktop's system proxy, through the core's direct
// download port, and through the plain system network. Each route names the
// proxy of an attempt and the label under which it appears in messages.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/error/error.hpp"

namespace vantrell::core {

inline constexpr std::string_view kRouteCoreProxy = "内核代理";
inline constexpr std::string_view kRouteSystemProxy = "系统代理";
inline constexpr std::string_view kRouteCoreDirect = "内核直连";
inline constexpr std::string_view kRouteSystemNetwork = "系统网络";
inline constexpr std::string_view kRouteDirect = "直连";

struct DownloadRoute {
  // Every request of an attempt goes through this proxy; none: no proxy.
  std::optional<std::string> proxy;
  std::string_view label;  // one of the labels above (static text)
  friend bool operator==(const DownloadRoute&, const DownloadRoute&) = default;
};

// The core's local ports, when the core may carry downloads.
struct CorePorts {
  std::uint16_t mixed = 0;
  std::uint16_t direct_download = 0;  // 0: none (for example while Claude protection is on)
};

// The base list: "内核代理" via http://127.0.0.1:<mixed> when core ports are
// given; "系统代理" when a system proxy is given whose text differs, byte for
// byte, from every proxy already listed; last "直连" without proxy.
std::vector<DownloadRoute> proxy_routes(std::optional<CorePorts> core,
                                        std::optional<std::string> system_proxy);

// proxy_routes, then "内核直连" via socks5h://127.0.0.1:<direct download
// port> just before the last route when core ports are given and that port is
// not 0, and the last route relabelled "系统网络". Two to four routes, always
// ending with the one without proxy.
std::vector<DownloadRoute> download_routes(std::optional<CorePorts> core,
                                           std::optional<std::string> system_proxy);

// The packed form in which callers hand the core's state to a download:
// bit 0 set when the core may be used as a proxy, bits 16-31 the mixed port,
// bits 32-47 the direct download port.
std::uint64_t pack_core_ports(std::optional<CorePorts> core);
std::optional<CorePorts> unpack_core_ports(std::uint64_t packed);

// Where a download learns the desktop's manual proxy for a URL scheme
// ("http" or "https"). A failure, or none, means no system proxy route.
using SystemProxyLookup =
    std::function<Result<std::optional<std::string>>(std::string_view scheme)>;

// download_routes for the packed core state and the scheme of the address
// about to be fetched; `system_proxy` may be empty (no system proxy).
std::vector<DownloadRoute> download_routes_for(std::uint64_t packed, std::string_view scheme,
                                               const SystemProxyLookup& system_proxy);

}  // namespace vantrell::core
