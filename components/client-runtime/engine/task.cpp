#include "client-runtime/engine/task.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

using Wakeup = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

}  // namespace

// The task runs on a strand of its own. Its cancellation signal is emitted
// only on that strand: the coroutine installs and clears the handler behind
// the slot as it suspends and resumes, and a signal is not safe to emit from
// another thread while that happens (the executors here are run by several
// threads). The end of the task is announced to waiters through channels,
// which may be filled from any thread.
struct TaskHandle::State {
  explicit State(const asio::any_io_executor& executor) : strand(asio::make_strand(executor)) {}

  asio::strand<asio::any_io_executor> strand;
  asio::cancellation_signal signal;
  std::atomic<bool> finished = false;
  std::mutex mutex;
  std::vector<std::shared_ptr<Wakeup>> waiters;
};

namespace {

// The completion of the spawned task; it keeps the state (and with it the
// cancellation signal the task is bound to) alive until the task has ended.
struct Finished {
  std::shared_ptr<TaskHandle::State> state;
  void operator()(std::exception_ptr) const {
    std::vector<std::shared_ptr<Wakeup>> waiters;
    {
      std::lock_guard lock(state->mutex);
      state->finished = true;
      waiters.swap(state->waiters);
    }
    for (const auto& waiter : waiters)
      waiter->try_send(boost::system::error_code{});
  }
};

struct WaiterRegistration {
  std::shared_ptr<TaskHandle::State> state;
  std::shared_ptr<Wakeup> wakeup;
  ~WaiterRegistration() {
    std::lock_guard lock(state->mutex);
    std::erase(state->waiters, wakeup);
  }
};

}  // namespace

TaskHandle TaskHandle::spawn(const asio::any_io_executor& executor, asio::awaitable<void> task) {
  TaskHandle handle;
  handle.state_ = std::make_shared<State>(executor);
  asio::co_spawn(
      handle.state_->strand, std::move(task),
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
  if (!state_ || state_->finished) return;
  // Runs at once when called on the task's strand, later otherwise.
  asio::dispatch(state_->strand, [state = state_] {
    if (!state->finished) state->signal.emit(asio::cancellation_type::terminal);
  });
}

asio::awaitable<bool> TaskHandle::wait_for(std::chrono::steady_clock::duration limit) {
  using namespace asio::experimental::awaitable_operators;
  if (finished()) co_return true;
  std::shared_ptr<State> state = state_;
  const asio::any_io_executor executor = co_await asio::this_coro::executor;
  auto wakeup = std::make_shared<Wakeup>(executor, 1);
  {
    std::lock_guard lock(state->mutex);
    if (state->finished) co_return true;
    state->waiters.push_back(wakeup);
  }
  WaiterRegistration registration{state, wakeup};
  asio::steady_timer timer(executor, limit);
  constexpr auto settled = asio::as_tuple(asio::use_awaitable);
  co_await (wakeup->async_receive(settled) || timer.async_wait(settled));
  co_return state->finished.load();
}

}  // namespace vantrell::runtime
