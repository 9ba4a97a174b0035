#pragma once

// Background work of the desktop host. A handler never waits: it describes
// what has to wait as a task value and hands it back to the host loop, which
// starts it. A task is a lazily started, finite sequence of items: nothing
// runs until the runner starts it, it may produce zero, one or many items,
// and dropping (cancelling) it stops its work at its current waiting point.
//
// A task body is a coroutine that receives the place its items go (`Emit`):
// awaiting the emit hands one item on and says whether anybody still takes
// items. A body that hears "no" stops. Bodies are coroutine functions with
// parameters, never coroutine lambdas with captures: every lambda below only
// moves its captures into such a function.
//
// `BasicTask<AppEvent>` is the host's `Task` (events.hpp); host calls make
// tasks of plain values that `map` or `then` turn into event tasks.

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/async/wake_signal.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::desktop {

// What the runner lends every task it starts (the host loop's sending side,
// see host_loop.hpp). Tasks started outside a host have none.
struct TaskScope;
using TaskScopePtr = std::shared_ptr<const TaskScope>;

template <class T>
using Emit = std::function<boost::asio::awaitable<bool>(T)>;

// The wake-up of the host's waits (client-core/async).
using core::WakeSignal;

// The shared "aborted" flag of abortable work with the wakers of those
// waiting for it. Any thread may abort; aborting twice changes nothing.
class AbortCell {
 public:
  bool aborted() const { return aborted_.load(std::memory_order_acquire); }
  void abort();

  // Registration of a waiter; a waiter added after the abort is woken at once.
  void add_waiter(const std::shared_ptr<WakeSignal>& waiter);
  void remove_waiter(const std::shared_ptr<WakeSignal>& waiter);

 private:
  std::atomic<bool> aborted_{false};
  std::mutex mutex_;
  std::vector<std::shared_ptr<WakeSignal>> waiters_;
};

// Completes once the cell is aborted (at once when it already is).
boost::asio::awaitable<void> wait_aborted(std::shared_ptr<AbortCell> cell);

// A handle on an abort cell. Copies share the cell; dropping every handle
// does not abort.
class AbortHandle {
 public:
  AbortHandle() : cell_(std::make_shared<AbortCell>()) {}
  void abort() const { cell_->abort(); }
  bool aborted() const { return cell_->aborted(); }
  const std::shared_ptr<AbortCell>& cell() const { return cell_; }

 private:
  std::shared_ptr<AbortCell> cell_;
};

// The sending side of a progress task's bounded channel. A send waits while
// the channel is full; once the task has been dropped or its consumer has
// gone, it fails with "channel closed".
template <class T>
class ProgressSender;

template <class T>
class BasicTask;

namespace detail {

template <class T>
struct ProgressState {
  ProgressState(const boost::asio::any_io_executor& executor, std::size_t capacity)
      : channel(executor, capacity) {}
  // An empty item marks the end of the body's items.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::optional<T>)>
      channel;
};

template <class T>
boost::asio::awaitable<bool> emit_tracked(Emit<T> emit, std::shared_ptr<bool> gone, T item) {
  if (*gone) co_return false;
  const bool taken = co_await emit(std::move(item));
  if (!taken) *gone = true;
  co_return taken;
}

template <class T>
boost::asio::awaitable<bool> emit_unless_aborted(Emit<T> emit, std::shared_ptr<AbortCell> cell,
                                                 T item) {
  if (cell->aborted()) co_return false;
  co_return co_await emit(std::move(item));
}

}  // namespace detail

template <class T>
class ProgressSender {
 public:
  explicit ProgressSender(std::shared_ptr<detail::ProgressState<T>> state)
      : state_(std::move(state)) {}
  ProgressSender(ProgressSender&&) noexcept = default;
  ProgressSender& operator=(ProgressSender&&) noexcept = default;
  ProgressSender(const ProgressSender&) = delete;
  ProgressSender& operator=(const ProgressSender&) = delete;

  boost::asio::awaitable<core::Result<void>> send(T item) {
    auto [ec] = co_await state_->channel.async_send(
        boost::system::error_code{}, std::optional<T>(std::move(item)),
        boost::asio::as_tuple(boost::asio::use_awaitable));
    if (ec) co_return core::fail("channel closed");
    co_return core::Result<void>{};
  }

 private:
  std::shared_ptr<detail::ProgressState<T>> state_;
};

template <class T>
class BasicTask {
 public:
  using Item = T;
  using Body = std::move_only_function<boost::asio::awaitable<void>(TaskScopePtr, Emit<T>)>;

  // The empty task: yields nothing, allocates nothing.
  BasicTask() = default;
  explicit BasicTask(Body body) : body_(std::move(body)) {}
  BasicTask(BasicTask&&) noexcept = default;
  BasicTask& operator=(BasicTask&&) noexcept = default;
  BasicTask(const BasicTask&) = delete;
  BasicTask& operator=(const BasicTask&) = delete;

  static BasicTask none() { return BasicTask(); }
  bool is_none() const { return !body_; }

  // Yields `item` once.
  static BasicTask ready(T item) {
    return BasicTask([item = std::move(item)](TaskScopePtr, Emit<T> emit) mutable {
      return ready_body(std::move(item), std::move(emit));
    });
  }

  // Runs `future` when started and yields `convert` of its output once.
  template <class R, class F>
  static BasicTask from_future(boost::asio::awaitable<R> future, F convert) {
    return BasicTask([future = std::move(future), convert = std::move(convert)](
                         TaskScopePtr, Emit<T> emit) mutable {
      return future_body<R, F>(std::move(future), std::move(convert), std::move(emit));
    });
  }

  // Runs `future` when started and yields its output once.
  static BasicTask from_future(boost::asio::awaitable<T> future) {
    return from_future(std::move(future), [](T item) { return item; });
  }

  // Runs every member at once; yields each member's items as they come;
  // ends when every member has ended. A member that fails unexpectedly ends
  // alone.
  static BasicTask merge(std::vector<BasicTask> tasks) {
    std::vector<Body> bodies;
    for (BasicTask& task : tasks) {
      if (task.body_) bodies.push_back(std::move(task.body_));
    }
    if (bodies.empty()) return BasicTask();
    if (bodies.size() == 1) return BasicTask(std::move(bodies.front()));
    return BasicTask([bodies = std::move(bodies)](TaskScopePtr scope, Emit<T> emit) mutable {
      return merge_body(std::move(bodies), 0, std::move(scope), std::move(emit));
    });
  }
  static BasicTask merge(BasicTask a, BasicTask b) {
    std::vector<BasicTask> tasks;
    tasks.push_back(std::move(a));
    tasks.push_back(std::move(b));
    return merge(std::move(tasks));
  }

  // Yields `fn` of every item of `task`.
  template <class U>
  static BasicTask map(BasicTask<U> task, std::function<T(U)> fn) {
    if (task.is_none()) return BasicTask();
    return BasicTask([inner = std::move(task).take_body(), fn = std::move(fn)](
                         TaskScopePtr scope, Emit<T> emit) mutable {
      Emit<U> mapped = [fn, emit](U item) { return emit(fn(std::move(item))); };
      return BasicTask<U>::run_body(std::move(inner), std::move(scope), std::move(mapped));
    });
  }

  // For every item of `task`, runs the task `fn` makes of it to its end
  // (yielding its items) before the next item is taken.
  template <class U>
  static BasicTask then(BasicTask<U> task, std::function<BasicTask(U)> fn) {
    if (task.is_none()) return BasicTask();
    return BasicTask([inner = std::move(task).take_body(), fn = std::move(fn)](
                         TaskScopePtr scope, Emit<T> emit) mutable {
      Emit<U> chained = [fn, emit, scope](U item) {
        return then_item<U>(fn, emit, scope, std::move(item));
      };
      return BasicTask<U>::run_body(std::move(inner), std::move(scope), std::move(chained));
    });
  }

  // The task's items until the handle is aborted; an item produced before
  // the abort is not withdrawn.
  static std::pair<BasicTask, AbortHandle> abortable(BasicTask task) {
    AbortHandle handle;
    if (task.is_none()) return {BasicTask(), handle};
    return {BasicTask([inner = std::move(task.body_), cell = handle.cell()](TaskScopePtr scope,
                                                                            Emit<T> emit) mutable {
              return abortable_body(std::move(inner), std::move(cell), std::move(scope),
                                    std::move(emit));
            }),
            handle};
  }

  // Runs `body` with the sending side of a channel of `capacity` items;
  // yields what the body sends, in order, and finally `convert` of its
  // output. Items still queued when the body ends are delivered first.
  template <class R>
  static BasicTask with_progress(
      std::size_t capacity,
      std::move_only_function<boost::asio::awaitable<R>(ProgressSender<T>)> body,
      std::function<T(R)> convert) {
    return BasicTask([capacity, body = std::move(body), convert = std::move(convert)](
                         TaskScopePtr, Emit<T> emit) mutable {
      return progress_body<R>(capacity, std::move(body), std::move(convert), std::move(emit));
    });
  }

  // Runs the task to its end, handing every item to `emit`.
  boost::asio::awaitable<void> run(TaskScopePtr scope, Emit<T> emit) && {
    return run_body(std::move(body_), std::move(scope), std::move(emit));
  }

  Body take_body() && { return std::move(body_); }

  static boost::asio::awaitable<void> run_body(Body body, TaskScopePtr scope, Emit<T> emit) {
    if (body) co_await body(std::move(scope), std::move(emit));
  }

 private:
  template <class>
  friend class BasicTask;

  static boost::asio::awaitable<void> ready_body(T item, Emit<T> emit) {
    co_await emit(std::move(item));
  }

  template <class R, class F>
  static boost::asio::awaitable<void> future_body(boost::asio::awaitable<R> future, F convert,
                                                  Emit<T> emit) {
    if constexpr (std::is_void_v<R>) {
      co_await std::move(future);
      co_await emit(convert());
    } else {
      R output = co_await std::move(future);
      co_await emit(convert(std::move(output)));
    }
  }

  // A member of a merge ends alone when it fails; cancellation of the whole
  // merge still reaches every member through its own wait.
  static boost::asio::awaitable<void> guarded_body(Body body, TaskScopePtr scope, Emit<T> emit) {
    try {
      co_await run_body(std::move(body), std::move(scope), std::move(emit));
    } catch (const std::exception&) {
    }
  }

  static boost::asio::awaitable<void> merge_body(std::vector<Body> bodies, std::size_t index,
                                                 TaskScopePtr scope, Emit<T> emit) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto first = guarded_body(std::move(bodies[index]), scope, emit);
    if (index + 1 == bodies.size()) {
      co_await std::move(first);
      co_return;
    }
    auto rest = merge_body(std::move(bodies), index + 1, std::move(scope), std::move(emit));
    co_await (std::move(first) && std::move(rest));
  }

  template <class U>
  static boost::asio::awaitable<bool> then_item(std::function<BasicTask(U)> fn, Emit<T> emit,
                                                TaskScopePtr scope, U item) {
    auto gone = std::make_shared<bool>(false);
    Emit<T> tracked = [emit, gone](T inner_item) {
      return detail::emit_tracked<T>(emit, gone, std::move(inner_item));
    };
    co_await fn(std::move(item)).run(std::move(scope), std::move(tracked));
    co_return !*gone;
  }

  static boost::asio::awaitable<void> abortable_body(Body inner, std::shared_ptr<AbortCell> cell,
                                                     TaskScopePtr scope, Emit<T> emit) {
    using namespace boost::asio::experimental::awaitable_operators;
    if (cell->aborted()) co_return;
    Emit<T> guarded = [emit, cell](T item) {
      return detail::emit_unless_aborted<T>(emit, cell, std::move(item));
    };
    co_await (run_body(std::move(inner), std::move(scope), std::move(guarded)) ||
              wait_aborted(cell));
  }

  static boost::asio::awaitable<void> progress_drain(
      std::shared_ptr<detail::ProgressState<T>> state, Emit<T> emit) {
    for (;;) {
      auto [ec, item] =
          co_await state->channel.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec || !item) co_return;
      if (!co_await emit(std::move(*item))) {
        // Nobody takes items any more: the body's next send fails.
        state->channel.close();
        co_return;
      }
    }
  }

  template <class R>
  static boost::asio::awaitable<void> progress_produce(
      std::shared_ptr<detail::ProgressState<T>> state,
      std::move_only_function<boost::asio::awaitable<R>(ProgressSender<T>)> body,
      std::shared_ptr<std::optional<R>> output) {
    output->emplace(co_await body(ProgressSender<T>(state)));
    co_await state->channel.async_send(boost::system::error_code{}, std::optional<T>(),
                                       boost::asio::as_tuple(boost::asio::use_awaitable));
  }

  template <class R>
  static boost::asio::awaitable<void> progress_body(
      std::size_t capacity,
      std::move_only_function<boost::asio::awaitable<R>(ProgressSender<T>)> body,
      std::function<T(R)> convert, Emit<T> emit) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto executor = co_await boost::asio::this_coro::executor;
    auto state = std::make_shared<detail::ProgressState<T>>(executor, capacity);
    auto output = std::make_shared<std::optional<R>>();
    struct CloseOnExit {
      detail::ProgressState<T>* state;
      ~CloseOnExit() { state->channel.close(); }
    } close_on_exit{state.get()};
    co_await (progress_drain(state, emit) && progress_produce<R>(state, std::move(body), output));
    if (*output && state->channel.is_open()) co_await emit(convert(std::move(**output)));
  }

  Body body_;
};

}  // namespace vantrell::desktop
