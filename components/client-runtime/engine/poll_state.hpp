#pragma once

// What the engine keeps for the status poll between polls, and what the
// poll reads of other parts of the background: the traffic sample behind
// the rates and the view of the Claude protection's live guard. The last
// failure of a scheduled subscription update is kept as the status
// record's `UpdateFailure` (control/status).

#include <chrono>
#include <cstdint>
#include <optional>

#include "client-core/claude/guard_snapshot.hpp"
#include "client-core/claude/protection_status.hpp"

namespace vantrell::runtime {

// The byte totals of the core at one connections read.
struct TrafficSample {
  std::chrono::steady_clock::time_point at;
  std::uint64_t upload_total = 0;
  std::uint64_t download_total = 0;
};

// What the live guard publishes while it runs. The guard writes it from its
// own task; readers take copies.
class LiveGuardState {
 public:
  virtual ~LiveGuardState() = default;
  // The current counters and recent routes (at most 32, oldest first); none
  // when they cannot be read.
  virtual std::optional<core::GuardSnapshot> report() const = 0;
  // The guard's latest check; none before the first or when it cannot be
  // read.
  virtual std::optional<core::ProtectionCheck> latest_check() const = 0;
};

}  // namespace vantrell::runtime
