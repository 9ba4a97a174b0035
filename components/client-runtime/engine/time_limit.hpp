#pragma once

// The error of a time limit that ran out. Its text is the async runtime's own
// ("deadline has elapsed"); the marker payload lets the start-up record tell
// an expired limit from the failure of the work it bounded.

#include <chrono>

#include <boost/asio/awaitable.hpp>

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

// Waits `duration` on the awaiting coroutine's executor; a cancelled wait
// ends early. The losing side of a race against a time limit.
boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration);

}  // namespace vantrell::runtime
