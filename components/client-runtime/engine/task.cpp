#include "client-runtime/engine/task.hpp"

#include <algorithm>
#include <exception>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vantrell::runtime {

namespace asio = boost::asio;

struct TaskHandle::State {
  asio::cancellation_signal signal;
  bool finished = false;
  std::vector<asio::steady_timer*> waiters;
};

namespace {

// The completion of the spawned task; it keeps the state (and with it the
// cancellation signal the task is bound to) alive until the task has ended.
struct Finished {
  std::shared_ptr<TaskHandle::State> state;
  void operator()(std::exception_ptr) const {
    state->finished = true;
    for (asio::steady_timer* timer : state->waiters)
      timer->expires_at(asio::steady_timer::time_point::min());
  }
};

struct WaiterRegistration {
  std::shared_ptr<TaskHandle::State> state;
  asio::steady_timer* timer;
  ~WaiterRegistration() { std::erase(state->waiters, timer); }
};

}  // namespace

TaskHandle TaskHandle::spawn(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  TaskHandle handle;
  handle.state_ = std::make_shared<State>();
  asio::co_spawn(
      executor, std::move(task),
      asio::bind_cancellation_slot(handle.state_->signal.slot(), Finished{handle.state_}));
  return handle;
}

TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept {
  if (this != &other) {
    abort();
    state_ = std::move(other.state_);
  }
  return *this;
}

TaskHandle::~TaskHandle() {
  abort();
}

bool TaskHandle::finished() const {
  return !state_ || state_->finished;
}

void TaskHandle::abort() {
  if (state_ && !state_->finished) state_->signal.emit(asio::cancellation_type::terminal);
}

asio::awaitable<bool> TaskHandle::wait_for(std::chrono::steady_clock::duration limit) {
  if (finished()) co_return true;
  std::shared_ptr<State> state = state_;
  asio::steady_timer timer(co_await asio::this_coro::executor, limit);
  state->waiters.push_back(&timer);
  WaiterRegistration registration{state, &timer};
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  co_return state->finished;
}

}  // namespace vantrell::runtime
