#pragma once

// A download clock that moves only when the test moves it, and a wait for
// the moment when nothing more happens without it moving: together they let
// the time rules of the downloads (head wait, stall limit, speed floor,
// attempt limit) run in milliseconds of real time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <boost/asio/awaitable.hpp>

#include "client-core/download/clock.hpp"

namespace vantrell::testing {

class ManualClock final : public core::DownloadClock {
 public:
  ManualClock();
  ~ManualClock() override;

  time_point now() const override;
  boost::asio::awaitable<void> wait_until(time_point deadline) override;

  // The time at creation.
  time_point start() const { return start_; }
  // Moves the time forward and wakes every wait whose deadline has come.
  void advance_to(time_point t);
  void advance_by(duration d) { advance_to(now() + d); }
  // The earliest deadline of the waits now pending, if any.
  std::optional<time_point> next_deadline() const;
  std::size_t waiting() const;

  struct Waits;

 private:
  time_point start_;
  std::shared_ptr<Waits> waits_;
};

// Polls `condition` every 2 ms of real time until it has held for three
// polls in a row; false after `limit` of real time (long enough for a loaded
// machine: only an exchange that never comes to rest runs into it).
boost::asio::awaitable<bool> settle(std::function<bool()> condition,
                                    std::chrono::milliseconds limit = std::chrono::seconds(60));

}  // namespace vantrell::testing
