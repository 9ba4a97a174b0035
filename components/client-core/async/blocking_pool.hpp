#pragma once

// The blocking pool: a small thread pool beside the async runtime for work
// that must not hold up the async threads (decoding large controller replies,
// reading big files, YAML). `run_blocking` moves one function onto the pool
// and resumes the awaiting coroutine on its own executor with the result.

#include <cstddef>
#include <type_traits>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/async/thread_checks.hpp"

namespace vantrell::core {

class BlockingPool {
 public:
  explicit BlockingPool(std::size_t threads = 2) : pool_(threads) {}
  ~BlockingPool() { join(); }
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  boost::asio::thread_pool::executor_type get_executor() noexcept { return pool_.get_executor(); }
  // Waits for the work already queued, then ends the threads.
  void join() { pool_.join(); }

 private:
  boost::asio::thread_pool pool_;
};

namespace detail {

template <class R, class F>
struct BlockingInitiation {
  BlockingPool* pool;

  template <class Handler>
  void operator()(Handler&& handler, F fn) const {
    auto home = boost::asio::get_associated_executor(handler);
    auto work = boost::asio::make_work_guard(home);
    boost::asio::post(pool->get_executor(), [handler = std::forward<Handler>(handler),
                                             fn = std::move(fn), work = std::move(work)]() mutable {
      R result = [&] {
        BlockingJobScope job;
        return fn();
      }();
      auto home = work.get_executor();
      boost::asio::post(
          home, [handler = std::move(handler), result = std::move(result),
                 work = std::move(work)]() mutable { std::move(handler)(std::move(result)); });
    });
  }
};

}  // namespace detail

// Runs `fn` on the blocking pool; the caller resumes on its own executor.
// `fn` must not throw. While it runs, on_blocking_pool() holds.
template <class F, class R = std::invoke_result_t<F&>>
boost::asio::awaitable<R> run_blocking(BlockingPool& pool, F fn) {
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(R)>(
      detail::BlockingInitiation<R, F>{&pool}, boost::asio::use_awaitable, std::move(fn));
}

}  // namespace vantrell::core
