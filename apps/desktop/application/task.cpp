#include "desktop/application/task.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

namespace vantrell::desktop {

struct WakeSignal::Waiter {
  explicit Waiter(const boost::asio::any_io_executor& executor)
      : timer(executor, std::chrono::steady_clock::time_point::max()) {}
  boost::asio::steady_timer timer;
  // Set by the posted wake-up, on the waiter's executor.
  bool woken = false;
};

void WakeSignal::raise() {
  std::shared_ptr<Waiter> waiter;
  {
    const std::lock_guard lock(mutex_);
    if (!waiter_) {
      pending_ = true;
      return;
    }
    waiter = std::move(waiter_);
  }
  // The timer is touched only on its own executor; after its io_context has
  // shut down the wake-up is simply never run.
  boost::asio::post(waiter->timer.get_executor(), [waiter] {
    waiter->woken = true;
    waiter->timer.cancel();
  });
}

boost::asio::awaitable<void> WakeSignal::wait() {
  auto waiter = std::make_shared<Waiter>(co_await boost::asio::this_coro::executor);
  {
    const std::lock_guard lock(mutex_);
    if (pending_) {
      pending_ = false;
      co_return;
    }
    waiter_ = waiter;
  }
  struct Forget {
    WakeSignal& signal;
    const std::shared_ptr<Waiter>& waiter;
    ~Forget() {
      const std::lock_guard lock(signal.mutex_);
      if (signal.waiter_ == waiter) signal.waiter_.reset();
    }
  } forget{*this, waiter};
  co_await waiter->timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  if (!waiter->woken) throw boost::system::system_error(boost::asio::error::operation_aborted);
}

void AbortCell::abort() {
  std::vector<std::shared_ptr<WakeSignal>> waiters;
  {
    const std::lock_guard lock(mutex_);
    aborted_.store(true, std::memory_order_release);
    waiters = waiters_;
  }
  for (const auto& waiter : waiters)
    waiter->raise();
}

void AbortCell::add_waiter(const std::shared_ptr<WakeSignal>& waiter) {
  {
    const std::lock_guard lock(mutex_);
    if (!aborted()) {
      waiters_.push_back(waiter);
      return;
    }
  }
  waiter->raise();
}

void AbortCell::remove_waiter(const std::shared_ptr<WakeSignal>& waiter) {
  const std::lock_guard lock(mutex_);
  std::erase(waiters_, waiter);
}

boost::asio::awaitable<void> wait_aborted(std::shared_ptr<AbortCell> cell) {
  auto waiter = std::make_shared<WakeSignal>();
  struct Unregister {
    AbortCell& cell;
    const std::shared_ptr<WakeSignal>& waiter;
    ~Unregister() { cell.remove_waiter(waiter); }
  } unregister{*cell, waiter};
  cell->add_waiter(waiter);
  co_await waiter->wait();
}

}  // namespace vantrell::desktop
