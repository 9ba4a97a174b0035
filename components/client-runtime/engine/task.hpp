#pragma once

// A task that runs on its own beside the engine's operations (the readers of
// the core's output, the core log stream): started on an executor, aborted
// through its cancellation slot, and awaited with a time limit. Dropping the
// handle aborts the task. The task runs on a strand of its own; the handle
// may be aborted or dropped from any thread (the hosts run their executors on
// several threads), but one handle is not shared between threads that move it.

#include <chrono>
#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

namespace vantrell::runtime {

class TaskHandle {
 public:
  TaskHandle() = default;
  TaskHandle(TaskHandle&&) noexcept = default;
  TaskHandle& operator=(TaskHandle&& other) noexcept;
  TaskHandle(const TaskHandle&) = delete;
  TaskHandle& operator=(const TaskHandle&) = delete;
  ~TaskHandle();

  // Starts `task` on `executor`.
  static TaskHandle spawn(const boost::asio::any_io_executor& executor,
                          boost::asio::awaitable<void> task);

  bool valid() const { return state_ != nullptr; }
  // The task has ended (on its own or after an abort).
  bool finished() const;
  // Asks the task to stop at its next wait; the handle stays valid.
  void abort();
  // Waits until the task has ended or `limit` has passed; whether it ended.
  boost::asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration limit);

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vantrell::runtime
