#pragma once

// A mutual-exclusion lock that coroutines await without blocking a thread.
// Waiters are served in arrival order; unlocking hands the lock to the next
// one directly. A waiter that is cancelled (or dropped) leaves the queue,
// and passes the lock on if it was handed over as it left. Any thread may
// unlock.

#include <deque>
#include <memory>
#include <mutex>

#include <boost/asio/awaitable.hpp>

#include "client-core/async/wake_signal.hpp"

namespace vantrell::core {

class AsyncLock {
 public:
  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  bool try_lock();
  // Completes holding the lock; throws when the wait is cancelled.
  boost::asio::awaitable<void> lock();
  void unlock();

 private:
  struct Waiter {
    WakeSignal wake;
    bool granted = false;
  };
  struct Leave;

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

}  // namespace vantrell::core
