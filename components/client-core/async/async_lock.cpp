#include "client-core/async/async_lock.hpp"

#include <algorithm>

namespace vantrell::core {

bool AsyncLock::try_lock() {
  const std::lock_guard guard(mutex_);
  if (locked_) return false;
  locked_ = true;
  return true;
}

// Runs when a waiter leaves without having taken the lock: out of the queue,
// or, when the lock was handed over meanwhile, on to the next waiter.
struct AsyncLock::Leave {
  AsyncLock& lock;
  const std::shared_ptr<Waiter>& waiter;
  bool acquired = false;
  ~Leave() {
    if (acquired) return;
    bool granted = false;
    {
      const std::lock_guard guard(lock.mutex_);
      granted = waiter->granted;
      if (!granted) std::erase(lock.waiters_, waiter);
    }
    if (granted) lock.unlock();
  }
};

boost::asio::awaitable<void> AsyncLock::lock() {
  auto waiter = std::make_shared<Waiter>();
  {
    const std::lock_guard guard(mutex_);
    if (!locked_) {
      locked_ = true;
      co_return;
    }
    waiters_.push_back(waiter);
  }
  Leave leave{*this, waiter};
  co_await waiter->wake.wait();
  leave.acquired = true;
}

void AsyncLock::unlock() {
  std::shared_ptr<Waiter> next;
  {
    const std::lock_guard guard(mutex_);
    if (waiters_.empty()) {
      locked_ = false;
      return;
    }
    next = std::move(waiters_.front());
    waiters_.pop_front();
    next->granted = true;
  }
  next->wake.raise();
}

}  // namespace vantrell::core
