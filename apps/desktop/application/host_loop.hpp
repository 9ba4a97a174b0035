#pragma once

// The host loop's side of the task runner: the loop's unbounded channel
// (many senders, one receiver), the host calls that run one small piece of
// work on the loop itself, and `run_task`, which starts a task and forwards
// its events to the loop.
//
// Only the host loop touches the application state. Tasks run on the async
// runtime and report back only through this channel: an event, or a host
// call job that the loop runs between two events.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "desktop/application/events.hpp"
#include "desktop/application/task.hpp"

namespace vantrell::desktop {

// The host's interface lent to a host call job.
struct WindowStartOptions {
  float width = 0;
  float height = 0;
  std::uint64_t request_id = 0;
};

// A command of the controller to the UI window: 0 no minimum size, 1 minimum
// size (width, height), 2 hide, 3 show and focus, 4 maximised (flag),
// 5 resize (width, height).
struct WindowCommand {
  std::uint8_t code = 0;
  float width = 0;
  float height = 0;
  bool flag = false;
};

class HostAccess {
 public:
  virtual ~HostAccess() = default;
  virtual std::optional<WindowId> latest_window() = 0;
  virtual WindowId open_window(WindowId window, WindowStartOptions options) = 0;
  // 0 and 0 for an id that is not the current window.
  virtual std::pair<float, float> window_size(WindowId window) = 0;
  virtual void move_window(WindowId window, std::int32_t x, std::int32_t y) = 0;
  virtual bool window_maximized(WindowId window) = 0;
  // 2 for an id that is not the current window.
  virtual std::uint8_t window_mode(WindowId window) = 0;
  virtual void window_command(WindowId window, WindowCommand command) = 0;
  virtual std::optional<std::string> read_clipboard() = 0;
  virtual void write_clipboard(std::string text) = 0;
  virtual void request_focus(std::string element) = 0;
  virtual bool system_dark_mode() = 0;
  virtual void request_exit() = 0;
};

// One job run on the host loop with its HostAccess.
using HostCallJob = std::move_only_function<void(HostAccess&)>;

struct HostEventMessage {
  AppEvent event{};
};
struct HostCallMessage {
  HostCallJob job{};
};
using HostLoopMessage = std::variant<HostEventMessage, HostCallMessage>;

namespace detail {

struct HostMailbox {
  std::mutex mutex;
  std::deque<HostLoopMessage> queue;
  std::size_t senders = 0;
  bool receiver_gone = false;
  WakeSignal wake;
};

}  // namespace detail

// A sending side of the host loop's channel. Sending never waits; it fails
// once the receiving side is gone.
class HostLoopSender {
 public:
  explicit HostLoopSender(std::shared_ptr<detail::HostMailbox> mailbox);
  HostLoopSender(const HostLoopSender& other);
  HostLoopSender& operator=(const HostLoopSender& other);
  HostLoopSender(HostLoopSender&& other) noexcept;
  HostLoopSender& operator=(HostLoopSender&& other) noexcept;
  ~HostLoopSender();

  // False when the host loop is gone; the message is then dropped.
  bool send(HostLoopMessage message) const;

 private:
  void release();
  std::shared_ptr<detail::HostMailbox> mailbox_;
};

// The host loop's receiving side. Dropping it makes every send fail and drops
// what was queued (host calls in the queue end without a value).
class HostLoopReceiver {
 public:
  explicit HostLoopReceiver(std::shared_ptr<detail::HostMailbox> mailbox)
      : mailbox_(std::move(mailbox)) {}
  HostLoopReceiver(HostLoopReceiver&&) noexcept = default;
  HostLoopReceiver& operator=(HostLoopReceiver&&) noexcept = default;
  ~HostLoopReceiver();

  // The next message; none once it is empty and every sender is gone.
  boost::asio::awaitable<std::optional<HostLoopMessage>> receive();
  // The next message if one is queued.
  std::optional<HostLoopMessage> try_receive();
  // The queue is empty and every sender is gone.
  bool finished();

 private:
  std::shared_ptr<detail::HostMailbox> mailbox_;
};

struct HostLoopChannel {
  HostLoopSender sender;
  HostLoopReceiver receiver;
};

// A new channel. The receiver waits on a timer of its own executor: receive
// from a strand or a single-threaded context.
HostLoopChannel make_host_loop_channel();

// What the runner lends every task: the sending side through which host
// calls reach the loop (the host's proxy).
struct TaskScope {
  std::optional<HostLoopSender> host{};
};

// Where `run_task` starts tasks: the host's runtime and a sending side of its
// loop channel.
struct TaskRunner {
  boost::asio::any_io_executor executor;
  HostLoopSender sender;
};

// Starts `task` on the runner's runtime and returns at once. Each event is
// sent to the loop as it comes; once the loop is gone the undelivered event is
// dropped and the task stopped. A task that fails unexpectedly ends without
// an event.
void run_task(const TaskRunner& runner, Task task);

// The body of run_task's job.
boost::asio::awaitable<void> forward_task_events(HostLoopSender sender, Task task);

namespace detail {

// Where a host call's answer waits for its task: the value, or nothing when
// the job was dropped without having run.
template <class R>
struct HostReply {
  std::mutex mutex;
  std::optional<std::optional<R>> answer;
  WakeSignal wake;

  void give(std::optional<R> value) {
    {
      const std::lock_guard lock(mutex);
      answer.emplace(std::move(value));
    }
    wake.raise();
  }
  std::optional<std::optional<R>> take() {
    const std::lock_guard lock(mutex);
    return std::exchange(answer, std::nullopt);
  }
};

// The job of one host call. A job dropped without having run (the loop has
// ended) still answers: with nothing.
template <class R>
class HostCallRunner {
 public:
  HostCallRunner(std::move_only_function<R(HostAccess&)> op, std::shared_ptr<HostReply<R>> reply)
      : op_(std::move(op)), reply_(std::move(reply)) {}
  HostCallRunner(HostCallRunner&&) noexcept = default;
  HostCallRunner& operator=(HostCallRunner&&) = delete;
  ~HostCallRunner() {
    if (reply_) reply_->give(std::nullopt);
  }

  void operator()(HostAccess& host) {
    auto reply = std::move(reply_);
    reply->give(op_(host));
  }

 private:
  std::move_only_function<R(HostAccess&)> op_;
  std::shared_ptr<HostReply<R>> reply_;
};

template <class R>
boost::asio::awaitable<void> host_call_body(std::move_only_function<R(HostAccess&)> op,
                                            TaskScopePtr scope, Emit<R> emit) {
  if (!scope || !scope->host) co_return;
  auto reply = std::make_shared<HostReply<R>>();
  scope->host->send(HostCallMessage{HostCallRunner<R>(std::move(op), reply)});
  std::optional<std::optional<R>> answer;
  while (!(answer = reply->take()))
    co_await reply->wake.wait();
  if (*answer) co_await emit(std::move(**answer));
}

}  // namespace detail

// A task that runs `op` on the host loop and yields its result once. Without
// a host, or when the loop ends before running it, it ends without a value.
// Operations without a result return std::monostate.
template <class R>
BasicTask<R> host_call(std::move_only_function<R(HostAccess&)> op) {
  return BasicTask<R>([op = std::move(op)](TaskScopePtr scope, Emit<R> emit) mutable {
    return detail::host_call_body<R>(std::move(op), std::move(scope), std::move(emit));
  });
}

}  // namespace vantrell::desktop
