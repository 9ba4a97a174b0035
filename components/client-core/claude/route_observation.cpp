#include "client-core/claude/route_observation.hpp"

#include <limits>

namespace vantrell::core {

namespace {
void saturating_increment(std::uint64_t& n) {
  if (n != std::numeric_limits<std::uint64_t>::max()) ++n;
}
}  // namespace

void store_route(SharedRouteList& list, Route route) {
  const bool failed = route.outcome == "连接失败";
  std::lock_guard lock(list.mutex);
  while (list.routes.size() >= kObservedRoutesMax)
    list.routes.pop_front();
  list.routes.push_back(std::move(route));
  saturating_increment(list.stored);
  if (failed) saturating_increment(list.failed);
  ++list.generation;
}

bool observe_route_line(SharedRouteList& list, std::string_view line) {
  if (line.size() > kObservedLineMaxBytes) return false;
  auto route = parse_route_entry(line);
  if (!route) return false;
  store_route(list, std::move(*route));
  return true;
}

std::optional<RouteSnapshot> route_snapshot_if_changed(SharedRouteList& list,
                                                       std::uint64_t last_token) {
  std::lock_guard lock(list.mutex);
  if (list.generation == last_token) return std::nullopt;
  return RouteSnapshot{
      .routes = {list.routes.begin(), list.routes.end()},
      .token = list.generation,
      .total = list.stored,
      .failed = list.failed,
      .connected = list.connected,
  };
}

}  // namespace vantrell::core
