#include "client-runtime/engine/time_limit.hpp"

namespace vantrell::runtime {

core::Error deadline_elapsed_error() {
  return core::Error(kDeadlineElapsed).with_payload(TimeLimitExpired{});
}

bool is_time_limit_expiry(const core::Error& error) {
  return error.payload<TimeLimitExpired>() != nullptr;
}

}  // namespace vantrell::runtime
