#pragma once

// Which thread is running: the event loop (an io_context's run) or a job of
// the blocking pool. Blocking work (files synced to disk, YAML, waiting for a
// child process) belongs on the pool; the checks here let the code that
// blocks say so, and in debug builds stop the program at once when such code
// is reached on the event loop, so that a step moved back onto the loop
// fails every test that runs it.

#include <string_view>

#include <boost/asio/any_io_executor.hpp>

namespace vantrell::core {

// Whether the calling thread runs a job of the blocking pool (run_blocking).
bool on_blocking_pool();

// Whether the calling thread is running the event loop behind `executor` now
// (inside its io_context's run, or one of its thread pool's threads).
bool running_in_loop_of(const boost::asio::any_io_executor& executor);

// Debug builds: ends the program with a message naming `what` unless the
// calling thread runs a job of the blocking pool. Release builds: nothing.
void expect_blocking_pool(std::string_view what);

// Debug builds: ends the program with a message naming `what` when the
// calling thread runs the event loop behind `executor`. Release builds:
// nothing.
void expect_off_loop(const boost::asio::any_io_executor& executor, std::string_view what);

namespace detail {

// Marks the calling thread as running a blocking-pool job for its lifetime.
class BlockingJobScope {
 public:
  BlockingJobScope();
  ~BlockingJobScope();
  BlockingJobScope(const BlockingJobScope&) = delete;
  BlockingJobScope& operator=(const BlockingJobScope&) = delete;

 private:
  bool outer_;
};

}  // namespace detail

}  // namespace vantrell::core
