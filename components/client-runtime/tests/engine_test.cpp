// The engine handle's own small operations: the failure line of the client
// log, the header route, the revision and its watchers, the tasks beside the
// core, and the readiness check's test of the core's configuration.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/codec/json.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/readiness.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

namespace asio = boost::asio;
using ::testing::ElementsAre;

std::vector<std::string> lines(const core::ClientLog& log) {
  std::vector<std::string> out;
  for (const auto& line : core::log_lines(log))
    out.push_back(*line);
  return out;
}

class EngineHandle : public ::testing::Test {
 protected:
  EngineHandle()
      : engine_(core::controller::ControllerClient::create(9, "s3cret", pool_).value(), pool_,
                io_.get_executor()) {
    engine_.data_dir = dir_.path();
    engine_.settings.secret = "s3cret";
    std::filesystem::create_directories(core::runtime_dir(dir_.path()));
  }

  void write_runtime_config(const std::string& text) {
    testing::write_text(core::runtime_dir(dir_.path()) / "config.yaml", text);
  }

  testing::TempDir dir_;
  core::BlockingPool pool_{1};
  asio::io_context io_;
  Engine engine_;
};

TEST_F(EngineHandle, FailureLineMasksEverySecret) {
  engine_log(engine_, "请求 s3cret 失败，s3cret 无效");
  EXPECT_THAT(lines(engine_.client_log),
              ElementsAre("[客户端] 操作失败：请求 [密钥] 失败，[密钥] 无效"));
}

struct RouteCase {
  const char* name;
  const char* config;
  const char* route;
};

class HeaderRoute : public EngineHandle, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(HeaderRoute, FollowsTheRuntimeConfiguration) {
  write_runtime_config(GetParam().config);
  EXPECT_EQ(header_route(engine_).value(), GetParam().route);
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, HeaderRoute,
    ::testing::Values(RouteCase{"match_rule",
                                "proxy-groups:\n  - {name: G1, type: select, proxies: [DIRECT]}\n"
                                "rules:\n  - DOMAIN,example.com,DIRECT\n  - MATCH,Proxy\n",
                                "Proxy"},
                      RouteCase{"invalid_lines_passed_over",
                                "rules:\n  - 42\n  - MATCH\n  - match,Lower\n  - MATCH,Final\n",
                                "Final"},
                      RouteCase{"first_named_group",
                                "proxy-groups:\n  - {type: select}\n  - {name: G1, type: select}\n"
                                "rules:\n  - DOMAIN,example.com,G1\n",
                                "G1"},
                      RouteCase{"neither", "mode: rule\n", "DIRECT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineHandle, HeaderRouteIsCachedUntilCleared) {
  write_runtime_config("rules:\n  - MATCH,First\n");
  EXPECT_EQ(header_route(engine_).value(), "First");
  write_runtime_config("rules:\n  - MATCH,Second\n");
  EXPECT_EQ(header_route(engine_).value(), "First");
  clear_header_route(engine_);
  EXPECT_EQ(header_route(engine_).value(), "Second");
}

TEST_F(EngineHandle, HeaderRouteReportsAnUnreadableConfiguration) {
  EXPECT_FALSE(header_route(engine_));  // no file
  write_runtime_config("rules: [\n");
  EXPECT_FALSE(header_route(engine_));
  write_runtime_config("rules:\n  - MATCH,Later\n");
  EXPECT_EQ(header_route(engine_).value(), "Later");  // nothing was cached
}

asio::awaitable<std::uint64_t> wait_for_revision(Engine& engine, std::uint64_t seen) {
  co_return co_await engine.revision_changed.wait_change(seen);
}

asio::awaitable<void> bump_later(Engine& engine) {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(10));
  co_await timer.async_wait(asio::use_awaitable);
  bump_engine_revision(engine);
}

TEST_F(EngineHandle, RevisionBumpsWakeWatchersAndEndRecovery) {
  const std::uint64_t recovery = engine_.recovery_slot.stop.generation();
  bump_engine_revision(engine_);
  bump_engine_revision(engine_);
  EXPECT_EQ(engine_revision(engine_), 2u);
  EXPECT_EQ(engine_.recovery_slot.stop.generation(), recovery + 2);

  // A change made before the wait is seen at once; a later one wakes it.
  EXPECT_EQ(vantrell::testing::run_task(io_, wait_for_revision(engine_, 0)), 2u);
  asio::co_spawn(io_, bump_later(engine_), asio::detached);
  EXPECT_EQ(vantrell::testing::run_task(io_, wait_for_revision(engine_, 2)), 3u);
}

asio::awaitable<void> forever() {
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
  co_await timer.async_wait(asio::use_awaitable);
}

asio::awaitable<bool> abort_and_wait(TaskHandle& task) {
  bool before = co_await task.wait_for(std::chrono::milliseconds(20));
  task.abort();
  bool after = co_await task.wait_for(std::chrono::seconds(10));
  co_return !before && after;
}

TEST_F(EngineHandle, TasksEndWhenAborted) {
  TaskHandle task = TaskHandle::spawn(io_.get_executor(), forever());
  EXPECT_TRUE(vantrell::testing::run_task(io_, abort_and_wait(task)));
  EXPECT_TRUE(task.finished());
}

asio::awaitable<void> count_wakeup(TaskHandle& task, std::atomic<int>& woken) {
  const bool ended = co_await task.wait_for(std::chrono::minutes(5));
  if (ended) ++woken;
}

// The hosts run their executors on several threads and drop task handles
// from whichever thread they are on: aborting must reach every task, and a
// waiter on another thread must be woken when its task ends.
TEST(Tasks, EndWhenAbortedFromAnotherThreadWhileSeveralThreadsRunThem) {
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&io] { io.run(); });

  std::vector<TaskHandle> tasks;
  for (int i = 0; i < 200; ++i)
    tasks.push_back(TaskHandle::spawn(io.get_executor(), forever()));
  std::atomic<int> woken = 0;
  for (int i = 0; i < 20; ++i)
    asio::co_spawn(io, count_wakeup(tasks[i], woken), asio::detached);
  for (TaskHandle& task : tasks)
    task.abort();

  EXPECT_TRUE(vantrell::testing::wait_for([&] {
    return std::all_of(tasks.begin(), tasks.end(),
                       [](const TaskHandle& t) { return t.finished(); });
  }));
  EXPECT_TRUE(vantrell::testing::wait_for([&] { return woken == 20; }));
  tasks.clear();
  work.reset();
  for (auto& thread : threads)
    thread.join();
}

TEST_F(EngineHandle, LogStreamRunsOnlyWithInterestAndACore) {
  sync_core_log_stream(engine_, true);
  EXPECT_FALSE(engine_.core_log_task);  // no core
  touch_log_interest(engine_);
  ASSERT_TRUE(engine_.log_interest_until);
  EXPECT_GT(*engine_.log_interest_until, std::chrono::steady_clock::now());
}

struct ConfigsCase {
  const char* name;
  const char* configs;
  bool matches;
};

class RuntimeConfiguration : public ::testing::TestWithParam<ConfigsCase> {};

TEST_P(RuntimeConfiguration, FourConditions) {
  core::JsonValue configs = core::parse_json_value(GetParam().configs).value();
  EXPECT_EQ(check_runtime_configuration(configs, 7890), GetParam().matches);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, RuntimeConfiguration,
    ::testing::Values(
        ConfigsCase{
            "ready",
            R"({"mixed-port":7890,"tun":{"enable":false,"auto-route":true,"auto-detect-interface":true}})",
            true},
        ConfigsCase{
            "port_as_text",
            R"({"mixed-port":"7890","tun":{"enable":false,"auto-route":true,"auto-detect-interface":true}})",
            false},
        ConfigsCase{
            "other_port",
            R"({"mixed-port":7891,"tun":{"enable":false,"auto-route":true,"auto-detect-interface":true}})",
            false},
        ConfigsCase{
            "tun_enabled",
            R"({"mixed-port":7890,"tun":{"enable":true,"auto-route":true,"auto-detect-interface":true}})",
            false},
        ConfigsCase{
            "auto_route_null",
            R"({"mixed-port":7890,"tun":{"enable":false,"auto-route":null,"auto-detect-interface":true}})",
            false},
        ConfigsCase{"no_detect", R"({"mixed-port":7890,"tun":{"enable":false,"auto-route":true}})",
                    false},
        ConfigsCase{"no_tun", R"({"mixed-port":7890})", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CoreVersion, TextMemberOrUnknown) {
  EXPECT_EQ(core_version_from(core::parse_json_value(R"({"version":"v1.19"})").value()), "v1.19");
  EXPECT_EQ(core_version_from(core::parse_json_value(R"({"version":119})").value()), "未知");
  EXPECT_EQ(core_version_from(core::parse_json_value(R"({"meta":true})").value()), "未知");
}

TEST(ProgramArguments, BackgroundAndUpdateFlags) {
  EXPECT_TRUE(started_interactive({"--minimized"}));
  EXPECT_FALSE(started_interactive({"--background"}));
  EXPECT_FALSE(has_argument({"--update-result=1"}, "--update-result"));
}

}  // namespace
}  // namespace vantrell::runtime
