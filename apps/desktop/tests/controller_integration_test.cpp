// The controller's work that talks to the engine, against the stand-in core:
// the delay test of a group with its results and a cancelled one, the
// scheduled test of every node on the test's clock, and the quit, which
// stops the core before the host loop is asked to end.

#include <gtest/gtest.h>

#include <stdlib.h>

#include "client-core/config/settings_store.hpp"
#include "client-core/storage/data_dir.hpp"
#include "desktop/application/backend_start.hpp"
#include "desktop/application/latency.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

constexpr char kProfile[] =
    "mode: rule\n"
    "proxies:\n"
    "  - {name: JP 01, type: http, server: 127.0.0.1, port: 1}\n"
    "  - {name: JP 02, type: http, server: 127.0.0.1, port: 2}\n"
    "proxy-groups:\n"
    "  - {name: 节点选择, type: select, proxies: [JP 01, JP 02]}\n"
    "rules:\n"
    "  - MATCH,节点选择\n";

class ControllerWithCore : public ::testing::Test {
 protected:
  ControllerWithCore() : host_(engine_request_executor(std::make_shared<FakePlatform>())) {
    ::setenv("VANTRELL_DATA_DIR", files_.data().c_str(), 1);
    testing::write_text(files_.resources() / "default.yaml", kProfile);
    host_.app.window_shown = true;
    host_.app.settings.delay_interval_minutes = 0;
  }
  ~ControllerWithCore() override { ::unsetenv("VANTRELL_DATA_DIR"); }

  // The backend started as the host starts it, until the core runs.
  void start_core() {
    BackendOptions options =
        files_.options(host_.pool, host_.io.get_executor(), host_.control_listener());
    options.open_data_dir = [] { return core::open_data_dir(); };
    host_.app.request_running = true;
    host_.app.action_running = true;
    host_.start(backend_start_task(std::move(options)));
    ASSERT_TRUE(host_.pump_until([&] { return host_.app.core_running || host_.app.start_error; },
                                 std::chrono::seconds(60)));
    ASSERT_FALSE(host_.app.start_error) << *host_.app.start_error;
    ASSERT_TRUE(host_.pump_until([&] { return !host_.app.request_running; }));
  }

  void set_faults(const std::string& json) {
    testing::write_text(files_.data() / "runtime" / "stand-in-faults.json", json);
  }

  std::size_t delivered(std::string_view kind) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        host_.event_kinds, [&](const std::string& name) { return name.find(kind) != name.npos; }));
  }

  BackendFiles files_;
  TestHost host_;
};

TEST_F(ControllerWithCore, AGroupsDelayTestShowsHowManyNodesAnswered) {
  start_core();
  host_.dispatch(TestGroupLatency{"节点选择"});
  ASSERT_TRUE(host_.pump_until([&] { return delivered("GroupDelayTestFinished") == 1; }));
  EXPECT_EQ(host_.app.notice_text, "节点选择：2/2 个节点可达");
  EXPECT_FALSE(host_.app.notice_error);
  ASSERT_TRUE(host_.app.node_delays.contains("JP 01"));
  ASSERT_TRUE(host_.app.node_delays.contains("JP 02"));
  EXPECT_GT(host_.app.node_delays.at("JP 01").delay_ms.value_or(0), 0u);
  EXPECT_TRUE(host_.app.latency.group_tests.empty());
}

TEST_F(ControllerWithCore, ACancelledDelayTestLeavesNoTrace) {
  start_core();
  set_faults(R"({"delays": {"JP 01": {"hang": true}}})");
  host_.dispatch(TestGroupLatency{"节点选择"});
  ASSERT_EQ(host_.app.latency.group_tests.size(), 1u);
  const auto notice = host_.app.notice_generation;
  // The host cancels every latency test before the backend restarts and
  // when it quits.
  cancel_latency_tests(host_.app.latency);
  ASSERT_TRUE(host_.pump_until([&] { return delivered("GroupDelayTestFinished") == 1; }));
  EXPECT_EQ(host_.app.notice_generation, notice);
  EXPECT_TRUE(host_.app.node_delays.empty());

  // The hung probe was given up: the next test runs and reports.
  set_faults("{}");
  host_.dispatch(TestGroupLatency{"节点选择"});
  ASSERT_TRUE(host_.pump_until([&] { return delivered("GroupDelayTestFinished") == 2; }));
  EXPECT_EQ(host_.app.notice_text, "节点选择：2/2 个节点可达");
}

TEST_F(ControllerWithCore, TheScheduledTestMeasuresEveryNodeOnTheClock) {
  start_core();
  set_faults(R"({"delays": {"JP 02": {"status": 504}}})");
  host_.app.settings.delay_interval_minutes = 1;
  host_.clock->advance(std::chrono::seconds(60));
  host_.dispatch(StartupEnvironmentCollected{});
  ASSERT_TRUE(host_.app.latency.all_test_running);
  ASSERT_TRUE(host_.pump_until([&] { return delivered("AllDelayTestFinished") == 1; }));
  EXPECT_FALSE(host_.app.latency.all_test_running);
  ASSERT_TRUE(host_.app.node_delays.contains("JP 01"));
  EXPECT_GT(host_.app.node_delays.at("JP 01").delay_ms.value_or(0), 0u);
  ASSERT_TRUE(host_.app.node_delays.contains("JP 02"));
  EXPECT_FALSE(host_.app.node_delays.at("JP 02").delay_ms) << "timed out";
  EXPECT_FALSE(host_.app.notice_visible && host_.app.notice_error);
}

TEST_F(ControllerWithCore, QuittingStopsTheCoreBeforeTheLoopEnds) {
  start_core();
  const auto settings = core::load_settings(files_.data()).value();
  ASSERT_TRUE(accepts_connections(settings.controller_port));
  host_.dispatch(UiActionEvent{.code = UiAction::request_quit});
  ASSERT_TRUE(
      host_.pump_until([&] { return host_.host.exit_requested; }, std::chrono::seconds(60)));
  EXPECT_FALSE(accepts_connections(settings.controller_port)) << "the core is stopped";
  EXPECT_FALSE(host_.app.notice_error);
}

}  // namespace
}  // namespace vantrell::desktop::test
