#include "client-core/async/thread_checks.hpp"

#include <cstdio>
#include <cstdlib>

#include <utility>

#include <boost/asio/execution/outstanding_work.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

namespace vantrell::core {

namespace {

thread_local bool in_blocking_job = false;

#ifndef NDEBUG
[[noreturn]] void stop_misplaced(std::string_view what, const char* rule) {
  std::fprintf(stderr, "%.*s %s\n", static_cast<int>(what.size()), what.data(), rule);
  std::abort();
}
#endif

}  // namespace

bool on_blocking_pool() {
  return in_blocking_job;
}

bool running_in_loop_of(const boost::asio::any_io_executor& executor) {
  namespace asio = boost::asio;
  using IoExecutor = asio::io_context::executor_type;
  using TrackedIoExecutor =
      decltype(asio::prefer(std::declval<IoExecutor>(), asio::execution::outstanding_work.tracked));
  using PoolExecutor = asio::thread_pool::executor_type;
  if (!executor) return false;
  if (const auto* io = executor.target<IoExecutor>()) return io->running_in_this_thread();
  if (const auto* io = executor.target<TrackedIoExecutor>()) return io->running_in_this_thread();
  if (const auto* pool = executor.target<PoolExecutor>()) return pool->running_in_this_thread();
  if (const auto* strand = executor.target<asio::strand<asio::any_io_executor>>())
    return strand->running_in_this_thread();
  return false;
}

void expect_blocking_pool([[maybe_unused]] std::string_view what) {
#ifndef NDEBUG
  if (!on_blocking_pool()) stop_misplaced(what, "blocks and must run on the blocking pool");
#endif
}

void expect_off_loop([[maybe_unused]] const boost::asio::any_io_executor& executor,
                     [[maybe_unused]] std::string_view what) {
#ifndef NDEBUG
  if (running_in_loop_of(executor))
    stop_misplaced(what, "blocks and must not run on the event loop");
#endif
}

namespace detail {

BlockingJobScope::BlockingJobScope() : outer_(in_blocking_job) {
  in_blocking_job = true;
}

BlockingJobScope::~BlockingJobScope() {
  in_blocking_job = outer_;
}

}  // namespace detail

}  // namespace vantrell::core
