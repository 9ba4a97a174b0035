// Which thread runs: the event loop or a job of the blocking pool, and the
// debug-build stop for blocking code reached on the wrong one.

#include <gtest/gtest.h>

#include <optional>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/this_coro.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/async/thread_checks.hpp"

namespace vantrell::core {
namespace {

namespace asio = boost::asio;

struct Where {
  bool pool = false;
  bool loop = false;
};

struct WhereJob {
  asio::any_io_executor loop;
  Where operator()() const { return {on_blocking_pool(), running_in_loop_of(loop)}; }
};

asio::awaitable<std::pair<Where, Where>> look_around(BlockingPool& pool) {
  asio::any_io_executor loop = co_await asio::this_coro::executor;
  Where here{on_blocking_pool(), running_in_loop_of(loop)};
  WhereJob job{loop};
  Where there = co_await run_blocking(pool, job);
  co_return std::pair{here, there};
}

TEST(ThreadChecks, TellTheEventLoopFromTheBlockingPool) {
  BlockingPool pool(1);
  asio::io_context io;
  EXPECT_FALSE(on_blocking_pool());
  EXPECT_FALSE(running_in_loop_of(io.get_executor()));

  std::optional<std::pair<Where, Where>> seen;
  asio::co_spawn(io, look_around(pool),
                 [&](std::exception_ptr, std::pair<Where, Where> where) { seen = where; });
  io.run();
  ASSERT_TRUE(seen);
  EXPECT_TRUE(seen->first.loop);
  EXPECT_FALSE(seen->first.pool);
  EXPECT_TRUE(seen->second.pool);
  EXPECT_FALSE(seen->second.loop);
  EXPECT_FALSE(on_blocking_pool());
}

#ifndef NDEBUG
asio::awaitable<void> block_on_the_loop() {
  expect_off_loop(co_await asio::this_coro::executor, "a wait for a child");
}
#endif

TEST(ThreadChecksDeathTest, BlockingCodeOnTheWrongThreadStopsADebugBuild) {
#ifdef NDEBUG
  GTEST_SKIP() << "the checks are part of debug builds only";
#else
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(expect_blocking_pool("building the configuration"),
               "building the configuration blocks and must run on the blocking pool");
  EXPECT_DEATH(
      {
        asio::io_context io;
        asio::co_spawn(io, block_on_the_loop(), [](std::exception_ptr) {});
        io.run();
      },
      "a wait for a child blocks and must not run on the event loop");
  // Off the loop, nothing happens.
  asio::io_context io;
  expect_off_loop(io.get_executor(), "a wait for a child");
#endif
}

}  // namespace
}  // namespace vantrell::core
