#pragma once

// Route entries read from the core's log stream: for a connection to one of
// the Claude service's domains, the rule that matched and the proxy chain the
// core used, or the chain of a dial that failed.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantrell::core {

struct Route {
  std::string host;     // destination host, without port and trailing dots
  std::string rule;     // matched rule or a Chinese placeholder; at most 512 characters
  std::string chain;    // proxy chain or a placeholder; at most 512 characters
  std::string time;     // when the line was read, RFC 3339 in UTC ("+00:00")
  std::string outcome;  // "内核已选路" or "连接失败"

  friend bool operator==(const Route&, const Route&) = default;
};

inline constexpr std::size_t kRouteTextMaxChars = 512;

// The route of one log stream line (a JSON object whose "payload" is the
// core's log text); none when the line is not a route line for a Claude
// domain. `now` is the moment recorded in `time`.
std::optional<Route> parse_route_entry(std::string_view line);
std::optional<Route> parse_route_entry(std::string_view line,
                                       std::chrono::system_clock::time_point now);

// `instant` in RFC 3339 form in UTC with the offset "+00:00" and the fraction
// of a second in 3, 6 or 9 digits as needed (none when it is zero).
std::string rfc3339_utc(std::chrono::system_clock::time_point instant);

}  // namespace vantrell::core
