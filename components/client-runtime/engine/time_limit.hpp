#pragma once

// The error of a time limit that ran out. Its text is the async runtime's own
// ("deadline has elapsed"); the marker payload lets the start-up record tell
// an expired limit from the failure of the work it bounded.

#include "client-core/error/error.hpp"

namespace vantrell::runtime {

inline constexpr char kDeadlineElapsed[] = "deadline has elapsed";

// Payload of the time-limit error.
struct TimeLimitExpired {
  friend bool operator==(const TimeLimitExpired&, const TimeLimitExpired&) = default;
};

core::Error deadline_elapsed_error();

// Whether the chain holds a time-limit expiry.
bool is_time_limit_expiry(const core::Error& error);

}  // namespace vantrell::runtime
