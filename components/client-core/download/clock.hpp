#pragma once

// The clock of the download time rules (the wait for the response head, the
// stall limit, the speed floor, the attempt limit). Downloads take it as a
// parameter so that tests can run these rules on a clock they move
// themselves; the product uses system_download_clock().

#include <chrono>

#include <boost/asio/awaitable.hpp>

namespace vantrell::core {

class DownloadClock {
 public:
  using time_point = std::chrono::steady_clock::time_point;
  using duration = std::chrono::steady_clock::duration;

  virtual ~DownloadClock() = default;
  virtual time_point now() const = 0;
  // Completes once now() has reached `deadline` (at once when it has). It
  // can be cancelled, which is how a race against it drops it.
  virtual boost::asio::awaitable<void> wait_until(time_point deadline) = 0;
};

// The monotonic system clock with Asio timers; shared, stateless.
DownloadClock& system_download_clock();

}  // namespace vantrell::core
