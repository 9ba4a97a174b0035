#include "client-runtime/engine/change_signal.hpp"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vantrell::runtime {

namespace asio = boost::asio;

struct ChangeSignal::State {
  mutable std::mutex mutex;
  std::uint64_t generation = 0;
  std::vector<asio::steady_timer*> waiters;
};

ChangeSignal::ChangeSignal() : state_(std::make_shared<State>()) {}

std::uint64_t ChangeSignal::generation() const {
  std::lock_guard lock(state_->mutex);
  return state_->generation;
}

void ChangeSignal::raise() {
  std::lock_guard lock(state_->mutex);
  ++state_->generation;
  // An expiry in the past also completes a wait that is begun later, so a
  // receiver between its registration and its wait is not lost.
  for (asio::steady_timer* timer : state_->waiters)
    timer->expires_at(asio::steady_timer::time_point::min());
}

namespace {

// Takes a waiting timer off the list however the wait ends, also when the
// coroutine is destroyed while it waits.
struct Registration {
  std::shared_ptr<ChangeSignal::State> state;
  asio::steady_timer* timer;
  ~Registration() {
    std::lock_guard lock(state->mutex);
    std::erase(state->waiters, timer);
  }
};

}  // namespace

asio::awaitable<std::uint64_t> ChangeSignal::wait_change(std::uint64_t seen) const {
  std::shared_ptr<State> state = state_;
  asio::steady_timer timer(co_await asio::this_coro::executor,
                           asio::steady_timer::time_point::max());
  {
    std::lock_guard lock(state->mutex);
    if (state->generation != seen) co_return state->generation;
    state->waiters.push_back(&timer);
  }
  Registration registration{state, &timer};
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return generation();
}

}  // namespace vantrell::runtime
