#pragma once

// What the network recovery monitor remembers of the host's default routes
// between its looks, and its two decisions: whether a new reading calls for
// a refresh of the core's network now, and what an attempt's outcome does
// to the record (the baseline moves on success; failures space the next
// attempt out, 60, 120, 240, then 300 s).
//
// A change is acted on only when two consecutive readings agree on it, so a
// route that flaps back within one look causes nothing; the first reading,
// and a moment without an IPv4 default route, become the baseline silently.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrell::runtime {

// One default route as the kernel reports it.
struct DefaultRouteEntry {
  std::uint32_t interface_index = 0;
  // The gateway address as text; empty for a route without one.
  std::string gateway;
  std::uint32_t metric = 0;
  std::uint32_t table = 0;
  friend bool operator==(const DefaultRouteEntry&, const DefaultRouteEntry&) = default;
};

struct DefaultRouteSnapshot {
  // In the kernel's order, possibly empty.
  std::vector<DefaultRouteEntry> ipv4;
  // None when the IPv6 table could not be read.
  std::optional<std::vector<DefaultRouteEntry>> ipv6;
  friend bool operator==(const DefaultRouteSnapshot&, const DefaultRouteSnapshot&) = default;
};

struct NetworkWatch {
  // The routes the core was last brought in line with.
  std::optional<DefaultRouteSnapshot> current;
  // Changed routes seen once and not yet handled.
  std::optional<DefaultRouteSnapshot> pending;
  // No attempt before this instant after failures; none: at once.
  std::optional<std::chrono::steady_clock::time_point> retry_at;
  std::uint32_t failures = 0;
};

// Whether a refresh is due now, given the reading `next` at `now`.
bool observe_default_route(NetworkWatch& watch, DefaultRouteSnapshot next,
                           std::chrono::steady_clock::time_point now);

// The outcome of a refresh attempt for the pending routes, finished at `now`.
void record_refresh_attempt(NetworkWatch& watch, bool succeeded,
                            std::chrono::steady_clock::time_point now);

// The pause after `failures` consecutive failed attempts.
std::chrono::seconds refresh_backoff(std::uint32_t failures);

}  // namespace vantrell::runtime
