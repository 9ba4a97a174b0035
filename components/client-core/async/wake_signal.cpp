#include "client-core/async/wake_signal.hpp"

#include <chrono>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vantrell::core {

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

}  // namespace vantrell::core
