#pragma once

// The shared list of routes that the Claude observation keeps while it reads
// the core's log stream, and the connection guard's read of it.
//
// Writers and readers take `mutex`. The generation grows with every stored
// route and serves as the token by which a reader tells whether the list has
// changed since its last look.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "client-core/runtime/route_entry.hpp"

namespace vantrell::core {

inline constexpr std::size_t kObservedRoutesMax = 32;
// Longest log stream line (with its line feed) that is read at all.
inline constexpr std::size_t kObservedLineMaxBytes = 65536;

struct SharedRouteList {
  std::mutex mutex;
  std::deque<Route> routes;      // the newest routes, oldest first
  std::uint64_t generation = 0;  // grows by one with every stored route
  std::uint64_t stored = 0;      // routes stored so far (saturating)
  std::uint64_t failed = 0;      // stored routes whose outcome is "连接失败" (saturating)
  bool connected = false;        // whether the log stream is open
};

// Stores one route, dropping the oldest beyond 32.
void store_route(SharedRouteList& list, Route route);

// Reads one log stream line: an over-long line is dropped, a route line is
// stored. True when a route was stored.
bool observe_route_line(SharedRouteList& list, std::string_view line);

struct RouteSnapshot {
  std::vector<Route> routes;
  std::uint64_t token = 0;
  std::uint64_t total = 0;
  std::uint64_t failed = 0;
  bool connected = false;
};

// A copy of the list when its token differs from `last_token`; none when it
// has not changed.
std::optional<RouteSnapshot> route_snapshot_if_changed(SharedRouteList& list,
                                                       std::uint64_t last_token);

}  // namespace vantrell::core
