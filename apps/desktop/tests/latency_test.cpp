// The proxies page's delay work through the event entry: the limits on
// group tests, what a group test's result shows and starts, the node
// re-check's follow-ups, and the scheduled test of every node on the test's
// clock. The engine's lock is held by the test where a started test must
// stay in flight (its task waits for the engine's client).

#include <gtest/gtest.h>

#include "controller_fixture.hpp"
#include "desktop/application/latency.hpp"
#include "desktop/application/latency_tasks.hpp"

namespace vantrell::desktop::test {
namespace {

using core::controller::DelayMap;
using protocol::UiAction;

class Latency : public Controller {
 protected:
  Latency() {
    host_.app.core_running = true;
    host_.app.settings.proxy_mode = core::ProxyMode::system;
    host_.app.settings.delay_interval_minutes = 0;
  }

  // Keeps the engine busy: started tests wait for it.
  void hold_engine() {
    auto guard = try_lock_engine(*host_.app.backend);
    ASSERT_TRUE(guard);
    held_.emplace(std::move(*guard));
  }

  std::vector<std::string> running_groups() const {
    std::vector<std::string> out;
    for (const auto& [group, handle] : host_.app.latency.group_tests)
      out.push_back(group);
    return out;
  }

  std::size_t finished_events(std::string_view kind) const {
    return static_cast<std::size_t>(std::ranges::count_if(
        host_.event_kinds, [&](const std::string& name) { return name.find(kind) != name.npos; }));
  }

  // A group test the host has started, answered with `outcome`.
  void finish_group(const std::string& group, DelayOutcome outcome) {
    host_.app.latency.group_tests.insert_or_assign(group, AbortHandle{});
    host_.dispatch(GroupDelayTestFinished{
        .outcome = std::move(outcome), .group = group, .generation = host_.app.latency.generation});
  }

  ~Latency() override { held_.reset(); }

  std::optional<EngineGuard> held_;
};

TEST_F(Latency, AtMostTwoGroupsTestAndEachGroupOnce) {
  hold_engine();
  host_.dispatch(TestGroupLatency{"A"});
  host_.dispatch(TestGroupLatency{"A"});
  host_.dispatch(TestGroupLatency{"B"});
  host_.dispatch(TestGroupLatency{"C"});
  EXPECT_EQ(running_groups(), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(started().empty()) << "nothing is asked of the engine's queue";
}

TEST_F(Latency, NoGroupTestWhileTheCoreIsStoppedOrEveryNodeIsTested) {
  hold_engine();
  host_.app.core_running = false;
  host_.dispatch(TestGroupLatency{"A"});
  host_.app.core_running = true;
  host_.app.latency.all_test_running = true;
  host_.dispatch(TestGroupLatency{"A"});
  EXPECT_TRUE(running_groups().empty());
}

TEST_F(Latency, ACancelledGroupTestChangesNothingWhenItsResultComes) {
  hold_engine();
  host_.dispatch(TestGroupLatency{"A"});
  ASSERT_EQ(running_groups(), std::vector<std::string>{"A"});
  const auto notice = host_.app.notice_generation;
  cancel_latency_tests(host_.app.latency);
  ASSERT_TRUE(host_.pump_until([&] { return finished_events("GroupDelayTestFinished") == 1; }));
  EXPECT_EQ(host_.app.notice_generation, notice) << "not even the notice changes";
  EXPECT_TRUE(host_.app.node_delays.empty());
  EXPECT_TRUE(started().empty());
}

TEST_F(Latency, AnAbortedTestReportsCancelledWithoutTouchingTheEngine) {
  hold_engine();
  AbortHandle abort;
  abort.abort();
  auto events = host_.run_to_end(group_delay_test("A", *host_.app.backend, abort.cell(), 4));
  ASSERT_EQ(events.size(), 1u);
  const auto& finished = std::get<GroupDelayTestFinished>(events[0]);
  EXPECT_EQ(std::get<std::string>(finished.outcome), kLatencyCancelled);
  EXPECT_EQ(finished.group, "A");
  EXPECT_EQ(finished.generation, 4u);
}

struct GroupResultCase {
  std::string name;
  DelayOutcome outcome;
  core::ProxyMode proxy_mode;
  std::string notice;
  bool error;
  bool recheck;
};

class GroupResults : public Latency, public ::testing::WithParamInterface<GroupResultCase> {};

TEST_P(GroupResults, TheResultIsShownAndTheNextStepTaken) {
  const GroupResultCase& c = GetParam();
  hold_engine();
  host_.app.settings.proxy_mode = c.proxy_mode;
  finish_group("出口", c.outcome);
  EXPECT_TRUE(running_groups().empty());
  EXPECT_EQ(host_.app.notice_text, c.notice);
  EXPECT_EQ(host_.app.notice_error, c.error);
  EXPECT_EQ(host_.app.latency.node_recheck.has_value(), c.recheck);
  EXPECT_EQ(started(),
            c.recheck ? std::vector<std::string>{} : std::vector<std::string>{"Refresh"});
  if (const auto* results = std::get_if<DelayMap>(&c.outcome)) {
    for (const auto& [node, delay] : *results) {
      ASSERT_TRUE(host_.app.node_delays.contains(node));
      EXPECT_EQ(host_.app.node_delays.at(node).delay_ms.value_or(0), delay);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, GroupResults,
    ::testing::Values(
        GroupResultCase{"failure", std::string("控制器无响应"), core::ProxyMode::system,
                        "出口 测速失败：控制器无响应", true, false},
        GroupResultCase{"some_reachable", DelayMap{{"JP 01", 120}, {"JP 02", 0}},
                        core::ProxyMode::system, "出口：1/2 个节点可达", false, false},
        GroupResultCase{"none_reachable", DelayMap{{"JP 01", 0}, {"JP 02", 0}},
                        core::ProxyMode::system,
                        "出口：2 个节点不可达。请更换节点；更新失败后会自动尝试直连。", true, true},
        GroupResultCase{
            "none_reachable_with_the_proxy_off", DelayMap{{"JP 01", 0}}, core::ProxyMode::off,
            "出口：1 个节点不可达。请更换节点；更新失败后会自动尝试直连。", true, false},
        GroupResultCase{"empty", DelayMap{}, core::ProxyMode::tun, "出口：0/0 个节点可达", false,
                        true}),
    [](const auto& info) { return info.param.name; });

TEST_F(Latency, AResultInEnglishIsComposedInEnglish) {
  host_.app.language = core::Language::english;
  finish_group("Proxy", DelayMap{{"JP 01", 80}});
  EXPECT_EQ(host_.app.notice_text, "Proxy: 1/1 nodes reachable");
}

TEST_F(Latency, AStaleResultIsDropped) {
  host_.app.latency.group_tests.insert_or_assign("A", AbortHandle{});
  host_.dispatch(GroupDelayTestFinished{.outcome = DelayMap{{"JP 01", 80}},
                                        .group = "A",
                                        .generation = host_.app.latency.generation + 1});
  EXPECT_EQ(running_groups(), std::vector<std::string>{"A"});
  EXPECT_FALSE(host_.app.notice_visible);
  EXPECT_TRUE(host_.app.node_delays.empty());
}

TEST_F(Latency, TheRechecksOutcomeReplacesTheUnreachableNoticeWhileItIsShown) {
  hold_engine();
  finish_group("出口", DelayMap{{"JP 01", 0}});
  ASSERT_TRUE(host_.app.latency.node_recheck);
  ASSERT_TRUE(host_.app.notice_action);
  EXPECT_EQ(host_.app.notice_action->find("count")->as_unsigned(), 1u);
  host_.dispatch(NodeRecheckFinished{
      .failed = true, .text = "全部节点复测超时", .generation = host_.app.latency.generation});
  EXPECT_EQ(host_.app.notice_text, "节点复测失败：全部节点复测超时");
  EXPECT_TRUE(host_.app.notice_error);
  EXPECT_FALSE(host_.app.latency.node_recheck);
  EXPECT_EQ(started(), std::vector<std::string>{"Refresh"});
}

TEST_F(Latency, TheRechecksMessageIsDroppedOnceTheNoticeWasDismissed) {
  hold_engine();
  finish_group("出口", DelayMap{{"JP 01", 0}});
  act(UiAction::dismiss_notice);
  host_.dispatch(NodeRecheckFinished{
      .failed = false, .text = "已恢复", .generation = host_.app.latency.generation});
  EXPECT_FALSE(host_.app.notice_visible);
}

TEST_F(Latency, GroupsExpandAndPageThroughTheirNodes) {
  act(UiAction::toggle_proxy_group, "出口");
  EXPECT_TRUE(host_.app.expanded_groups.contains("出口"));
  act(UiAction::toggle_proxy_group, "出口");
  EXPECT_FALSE(host_.app.expanded_groups.contains("出口"));

  act(UiAction::set_group_node_view, "出口", "false");
  EXPECT_EQ(host_.app.group_node_offsets.at("出口"), 0u) << "backward from 0 stays at 0";
  act(UiAction::set_group_node_view, "出口", "true");
  act(UiAction::set_group_node_view, "出口", "true");
  EXPECT_EQ(host_.app.group_node_offsets.at("出口"), 120u);
  act(UiAction::set_group_node_view, "出口", "false");
  EXPECT_EQ(host_.app.group_node_offsets.at("出口"), 60u);
  host_.app.group_node_offsets["出口"] = std::numeric_limits<std::uint64_t>::max() - 10;
  act(UiAction::set_group_node_view, "出口", "true");
  EXPECT_EQ(host_.app.group_node_offsets.at("出口"), std::numeric_limits<std::uint64_t>::max());
}

// ---- the scheduled test of every node ---------------------------------------

class ScheduledTest : public Latency {
 protected:
  ScheduledTest() {
    host_.app.settings.delay_interval_minutes = 2;
    hold_engine();
  }
  // Moves the test's clock, then lets one event pass the host.
  void after(std::chrono::seconds step) {
    host_.clock->advance(step);
    host_.dispatch(StartupEnvironmentCollected{});
  }
  bool running() const { return host_.app.latency.all_test_running; }
  void finish_all(DelayOutcome outcome) {
    host_.dispatch(AllDelayTestFinished{.outcome = std::move(outcome),
                                        .generation = host_.app.latency.generation});
  }
};

TEST_F(ScheduledTest, StartsOnceTheIntervalHasPassed) {
  after(119s);
  EXPECT_FALSE(running());
  after(1s);
  EXPECT_TRUE(running());
  EXPECT_TRUE(host_.app.latency.all_test);
  after(120s);
  EXPECT_TRUE(running()) << "one test of every node at a time";
  finish_all(DelayMap{{"JP 01", 90}, {"JP 02", 0}});
  EXPECT_FALSE(running());
  EXPECT_EQ(host_.app.node_delays.size(), 2u);
  EXPECT_FALSE(host_.app.notice_visible) << "some node is reachable";
}

TEST_F(ScheduledTest, AnIntervalOfZeroNeverComesDue) {
  host_.app.settings.delay_interval_minutes = 0;
  after(std::chrono::hours(24));
  EXPECT_FALSE(running());
}

TEST_F(ScheduledTest, ADueTestWhileAGroupTestRunsIsSkippedForAWholeInterval) {
  host_.app.latency.group_tests.insert_or_assign("A", AbortHandle{});
  after(120s);
  EXPECT_FALSE(running());
  host_.app.latency.group_tests.clear();
  after(60s);
  EXPECT_FALSE(running()) << "the next one comes a full interval later";
  after(60s);
  EXPECT_TRUE(running());
}

struct SkipCase {
  std::string name;
  std::function<void(Application&)> set;
};

class ScheduledSkips : public ScheduledTest, public ::testing::WithParamInterface<SkipCase> {};

TEST_P(ScheduledSkips, NothingStarts) {
  GetParam().set(host_.app);
  after(120s);
  EXPECT_FALSE(running());
}

INSTANTIATE_TEST_SUITE_P(
    Conditions, ScheduledSkips,
    ::testing::Values(
        SkipCase{"remote_engine", [](Application& app) { app.backend_remote = true; }},
        SkipCase{"protection_on",
                 [](Application& app) { app.settings.claude_protection = core::Protection{}; }},
        SkipCase{"core_stopped", [](Application& app) { app.core_running = false; }},
        SkipCase{"action_running", [](Application& app) { app.action_running = true; }}),
    [](const auto& info) { return info.param.name; });

TEST_F(ScheduledTest, RunsWithoutReachableNodesReportOnceAndRecheck) {
  after(120s);
  finish_all(DelayMap{{"JP 01", 0}, {"JP 02", 0}});
  EXPECT_EQ(host_.app.notice_text,
            "本次定时测速：2 个节点不可达。请更换节点；更新失败后会自动尝试直连。");
  EXPECT_TRUE(host_.app.latency.node_recheck);
  const auto notice = host_.app.notice_generation;
  host_.dispatch(NodeRecheckFinished{.generation = host_.app.latency.generation});

  after(120s);
  ASSERT_TRUE(running());
  finish_all(DelayMap{{"JP 01", 0}, {"JP 02", 0}});
  EXPECT_EQ(host_.app.notice_generation, notice) << "a run that stays unreachable is quiet";
}

TEST_F(ScheduledTest, AnEmptyOrFailedRunKeepsTheKnownDelays) {
  host_.app.node_delays["JP 01"] = NodeDelay{.delay_ms = 50};
  after(120s);
  finish_all(std::string("测速已取消"));
  EXPECT_EQ(host_.app.node_delays.at("JP 01").delay_ms, 50u);
  EXPECT_FALSE(host_.app.notice_visible);
  after(120s);
  finish_all(DelayMap{});
  EXPECT_FALSE(host_.app.notice_visible) << "an empty run is not an unreachable one";
  EXPECT_FALSE(host_.app.latency.node_recheck);
}

}  // namespace
}  // namespace vantrell::desktop::test
