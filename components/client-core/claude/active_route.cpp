#include "client-core/claude/active_route.hpp"

#include <algorithm>

#include "client-core/claude/protection_record.hpp"

namespace vantrell::core {

std::string canonical_policy_name(std::string_view mode, std::string_view fallback) {
  if (mode == "direct") return "DIRECT";
  if (mode == "global") return "GLOBAL";
  return std::string(fallback);
}

std::optional<std::vector<std::string>> active_route_from_proxies(
    std::string_view start, const controller::ProxyMap& proxies) {
  std::vector<std::string> route;
  std::string name(start);
  for (std::size_t looked_up = 0; looked_up < ACTIVE_ROUTE_MAX_HOPS; ++looked_up) {
    if (is_builtin_policy(name)) {
      route.push_back(std::move(name));
      return route;
    }
    if (std::find(route.begin(), route.end(), name) != route.end()) return std::nullopt;
    route.push_back(name);
    auto entry = proxies.find(std::string_view(name));
    if (entry == proxies.end()) {
      if (route.size() >= 2) return route;
      return std::nullopt;
    }
    if (entry->second.now.empty()) return route;
    name = entry->second.now.str();
  }
  return std::nullopt;
}

}  // namespace vantrell::core
