#include "desktop/application/task.hpp"

#include <algorithm>

#include <boost/asio/post.hpp>

namespace vantrell::desktop {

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
