#pragma once

// A wake-up that any thread may raise and one coroutine at a time awaits.
// A raise while nobody waits is kept (at most one), so a raise just before
// the wait is never lost.
//
// The waiter sleeps on a timer of its own executor and a raise posts the
// wake-up there, so await it from a strand or a single-threaded context.
// Nothing here outlives its wait: cancelling a wait, or dropping it with its
// io_context, leaves the signal usable and safe to raise. (Boost 1.81's
// channels lose their state when a waiting receive is cancelled or abandoned
// at shutdown, which is why waits here do not use them.)

#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

namespace vantrell::core {

class WakeSignal {
 public:
  WakeSignal() = default;
  WakeSignal(const WakeSignal&) = delete;
  WakeSignal& operator=(const WakeSignal&) = delete;

  void raise();
  // Completes after a raise; throws when cancelled.
  boost::asio::awaitable<void> wait();

  struct Waiter;

 private:
  std::mutex mutex_;
  bool pending_ = false;
  std::shared_ptr<Waiter> waiter_;
};

}  // namespace vantrell::core
