#pragma once

// The result of one availability check, as the display texts read it, and the
// parts of a check item that those texts need.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "client-core/codec/ip_address.hpp"

namespace vantrell::core {

// Category of a check result: 0 available, 1 partially available, 2 website
// reachable, 3 identified, 4 unavailable or restricted, 5 unconfirmed, 6 timed
// out or failed, 7 not checked; any other value reads as available. Result
// filters use 255 for "all results".
using ResultCategory = std::uint8_t;
inline constexpr std::uint8_t kAllResultsFilter = 255;

enum class CheckState : std::uint8_t { measured, failed };

// The same-domain probe that ran for a check: its name and the region text it
// reported, if any.
struct SameDomainProbe {
  std::string name;
  std::optional<std::string> region;
};

struct CheckResult {
  CheckState state = CheckState::measured;
  std::string error;   // why the check failed, when failed
  std::string status;  // Chinese status text
  std::string region;  // region text; "未提供" when the service gave none
  std::string detail;  // Chinese detail text
  std::optional<SameDomainProbe> probe;
  IpAddress exit_address;  // the exit address the same-domain probe saw
  std::optional<std::chrono::nanoseconds> latency;
  bool unmeasured = false;  // availability could not be measured
  ResultCategory category = 0;
};

struct CheckItem {
  std::string id;
  // The same-domain probe this item runs, if any.
  std::optional<std::string> same_domain_probe;
};

}  // namespace vantrell::core
