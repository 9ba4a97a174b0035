#include "client-runtime/engine/network_watch.hpp"

#include <algorithm>
#include <limits>

namespace vantrell::runtime {

namespace {

void settle(NetworkWatch& watch) {
  watch.pending.reset();
  watch.retry_at.reset();
  watch.failures = 0;
}

}  // namespace

bool observe_default_route(NetworkWatch& watch, DefaultRouteSnapshot next,
                           std::chrono::steady_clock::time_point now) {
  // An IPv6 table that could not be read this time says nothing new.
  if (!next.ipv6 && watch.current && watch.current->ipv6) next.ipv6 = watch.current->ipv6;
  if (!watch.current || next.ipv4.empty()) {
    watch.current = std::move(next);
    settle(watch);
    return false;
  }
  if (next == *watch.current) {
    settle(watch);
    return false;
  }
  if (watch.pending && next == *watch.pending) return !watch.retry_at || now >= *watch.retry_at;
  watch.pending = std::move(next);
  watch.retry_at.reset();
  watch.failures = 0;
  return false;
}

std::chrono::seconds refresh_backoff(std::uint32_t failures) {
  const std::uint32_t doublings = std::min<std::uint32_t>(failures, 4);
  return std::min(std::chrono::seconds(30 * (1 << doublings)), std::chrono::seconds(300));
}

void record_refresh_attempt(NetworkWatch& watch, bool succeeded,
                            std::chrono::steady_clock::time_point now) {
  if (succeeded) {
    if (watch.pending) watch.current = std::move(watch.pending);
    settle(watch);
    return;
  }
  if (watch.failures < std::numeric_limits<std::uint32_t>::max()) ++watch.failures;
  watch.retry_at = now + refresh_backoff(watch.failures);
}

}  // namespace vantrell::runtime
