// The status poll against a running stand-in core: what each scope fetches
// and fills, the traffic rates, a core that exits on its own and one that is
// stopped on purpose, and the active route of nested groups.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "client-core/controller/operations.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/status_poll.hpp"
#include "running_core.hpp"

namespace vantrell::runtime::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Optional;
using ::testing::SizeIs;

constexpr char kChurn[] =
    R"({"churn":{"count":10,"lifetime_ms":600000,"upload_rate":1000000,"download_rate":2000000}})";

class StatusPoll : public RunningCore {
 protected:
  Snapshot poll(Scope scope, bool header = false) {
    core::Result<Snapshot> snapshot = run(poll_core_status(*engine_, scope, header));
    EXPECT_TRUE(snapshot) << snapshot.error().chain_text();
    return snapshot ? std::move(*snapshot) : Snapshot{};
  }

  // The requests made from now on.
  std::size_t mark() const { return requests().size(); }
  std::vector<std::string> since(std::size_t mark) const {
    std::vector<std::string> all = requests();
    return {all.begin() + static_cast<std::ptrdiff_t>(mark), all.end()};
  }

  void select(const std::string& group, const std::string& node) {
    ASSERT_TRUE(run(core::controller::select_proxy(engine_->controller, group, node)));
  }
};

TEST_F(StatusPoll, EachScopeFetchesWhatItShows) {
  Engine& engine = start();
  set_faults(kChurn);

  std::size_t before = mark();
  Snapshot home = poll(Scope::home);
  EXPECT_TRUE(home.running);
  EXPECT_EQ(home.version, engine.core_version);
  EXPECT_EQ(home.mode, "rule");
  EXPECT_FALSE(home.tun);
  EXPECT_THAT(home.connections.connections, SizeIs(4));
  EXPECT_EQ(home.connection_count, 10u);
  EXPECT_GT(home.connections.upload_total, 0u);
  // The first read after the start has nothing to compare with.
  EXPECT_EQ(home.upload_rate, 0u);
  EXPECT_TRUE(home.sampled_at.has_value());
  EXPECT_EQ(home.protection_status, (core::Status{core::ProtectionState::off, ""}));
  EXPECT_FALSE(home.active_route.has_value());
  EXPECT_THAT(since(before), ElementsAre("GET /configs", "GET /connections"));

  // The totals grow, and so the next reads give rates.
  Snapshot later;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       later.upload_rate == 0 && std::chrono::steady_clock::now() < deadline;)
    later = poll(Scope::home);
  EXPECT_GT(later.upload_rate, 0u);
  EXPECT_GT(later.download_rate, later.upload_rate);

  Snapshot connections = poll(Scope::connections);
  EXPECT_THAT(connections.connections.connections, SizeIs(10));
  EXPECT_EQ(connections.connection_count, 10u);

  // Without the tray's speed the rules page reads only what it shows.
  engine.settings.tray_speed = false;
  before = mark();
  Snapshot rules = poll(Scope::rules);
  EXPECT_THAT(since(before), ElementsAre("GET /configs", "GET /rules"));
  EXPECT_THAT(rules.rules.rules,
              Contains(::testing::Field(&core::controller::Rule::proxy, "Proxy")));
  EXPECT_EQ(rules.connection_count, 0u);
  EXPECT_FALSE(rules.sampled_at.has_value());

  // With it, another page counts the connections and keeps none.
  engine.settings.tray_speed = true;
  Snapshot other = poll(Scope::other);
  EXPECT_EQ(other.connection_count, 10u);
  EXPECT_THAT(other.connections.connections, IsEmpty());
  EXPECT_FALSE(other.sampled_at.has_value());

  Snapshot proxies = poll(Scope::proxies);
  EXPECT_TRUE(proxies.proxies.proxies.contains("Hong Kong"));
  EXPECT_THAT(proxies.active_group, Optional(std::string("Proxy")));

  Snapshot logs = poll(Scope::logs);
  EXPECT_THAT(logs.logs, Contains("[客户端] mihomo 已启动，控制接口可用"));
  EXPECT_TRUE(engine.core_log_task.has_value());
}

TEST_F(StatusPoll, GlobalModeWithoutMembersHasNoActiveGroup) {
  start();
  ASSERT_TRUE(run(engine_->network->apply_mode_value(*engine_, "global")));
  Snapshot proxies = poll(Scope::proxies);
  EXPECT_EQ(proxies.mode, "global");
  // The stand-in's GLOBAL lists every group and node.
  EXPECT_THAT(proxies.active_group, Optional(std::string("GLOBAL")));
}

struct ExitRow {
  std::string name;
  std::string fault;
  std::string status;
};
void PrintTo(const ExitRow& r, std::ostream* os) {
  *os << r.name;
}

class UnexpectedExit : public StatusPoll, public ::testing::WithParamInterface<ExitRow> {};

TEST_P(UnexpectedExit, IsNoticedOnceCleanedUpAndLogged) {
  Engine& engine = start();
  set_faults(kChurn);
  poll(Scope::home);
  ASSERT_TRUE(engine.traffic_sample.has_value());
  int restores = proxy_->restores;
  set_faults(fmt::format(R"({{"exit_while_running":{}}})", GetParam().fault));

  // Polls until one notices the exit; a poll that meets the dying core
  // half-way fails and the next one notices it.
  std::optional<Snapshot> noticed;
  for (auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !noticed && std::chrono::steady_clock::now() < deadline;) {
    core::Result<Snapshot> s = run(poll_core_status(engine, Scope::home, true));
    if (s && !s->running) noticed = std::move(*s);
  }
  ASSERT_TRUE(noticed.has_value());
  EXPECT_TRUE(noticed->version.empty());
  EXPECT_TRUE(noticed->mode.empty());
  EXPECT_FALSE(core_running(engine));
  EXPECT_TRUE(engine.core_version.empty());
  EXPECT_FALSE(engine.traffic_sample.has_value());
  EXPECT_TRUE(engine.output_readers.empty());
  EXPECT_EQ(proxy_->restores, restores + 1);
  const std::string line = "[客户端] 内核意外退出：" + GetParam().status + "，已尝试恢复系统代理";
  EXPECT_THAT(log(), Contains(line));

  // The next poll says nothing more.
  poll(Scope::home);
  EXPECT_EQ(lines_starting("[客户端] 内核意外退出："), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, UnexpectedExit,
                         ::testing::Values(ExitRow{"code", R"({"code":3})", "exit status: 3"},
                                           ExitRow{"signal", R"({"signal":9})",
                                                   "signal: 9 (SIGKILL)"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(StatusPoll, ACoreStoppedOnPurposeIsNoAlarm) {
  Engine& engine = start();
  ASSERT_TRUE(run(stop_engine(engine)));
  std::size_t before = mark();
  Snapshot stopped = poll(Scope::home, true);
  EXPECT_FALSE(stopped.running);
  EXPECT_TRUE(stopped.version.empty());
  EXPECT_TRUE(stopped.mode.empty());
  EXPECT_FALSE(stopped.active_route.has_value());
  EXPECT_EQ(lines_starting("[客户端] 内核意外退出"), 0u);
  EXPECT_THAT(since(before), IsEmpty());
}

TEST_F(StatusPoll, TheActiveRouteFollowsNestedGroups) {
  Engine& engine = start();
  select("Hong Kong", "hk-2");

  // Rule mode: from the header route Proxy, one read per name.
  Snapshot home = poll(Scope::home, true);
  EXPECT_THAT(home.active_route, Optional(ElementsAre("Proxy", "Hong Kong", "hk-2")));
  EXPECT_THAT(home.active_node, Optional(std::string("hk-2")));
  // The proxies page resolves it from the map it read.
  std::size_t before = mark();
  Snapshot proxies = poll(Scope::proxies, true);
  EXPECT_THAT(proxies.active_route, Optional(ElementsAre("Proxy", "Hong Kong", "hk-2")));
  EXPECT_THAT(since(before), ElementsAre("GET /configs", "GET /proxies"));

  ASSERT_TRUE(run(engine.network->apply_mode_value(engine, "global")));
  select("GLOBAL", "Proxy");
  EXPECT_THAT(poll(Scope::home, true).active_route,
              Optional(ElementsAre("GLOBAL", "Proxy", "Hong Kong", "hk-2")));

  ASSERT_TRUE(run(engine.network->apply_mode_value(engine, "direct")));
  before = mark();
  Snapshot direct = poll(Scope::rules, true);
  EXPECT_THAT(direct.active_route, Optional(ElementsAre("DIRECT")));
  EXPECT_THAT(since(before), ElementsAre("GET /configs", "GET /rules"));

  // A protection pins the route to its node.
  core::Protection protection;
  protection.node = "jp-1";
  engine.settings.claude_protection = protection;
  EXPECT_THAT(poll(Scope::home, true).active_route, Optional(ElementsAre("jp-1")));
}

TEST_F(StatusPoll, ASlowRouteQueryIsLeftOutAndThePollGoesOn) {
  start();
  set_faults(R"({"slow":{"GET /proxies/Proxy":20000}})");
  Snapshot home = poll(Scope::home, true);
  EXPECT_FALSE(home.active_route.has_value());
  EXPECT_FALSE(home.active_node.has_value());
  EXPECT_TRUE(home.running);
  EXPECT_EQ(home.mode, "rule");
  EXPECT_FALSE(home.version.empty());
}

}  // namespace
}  // namespace vantrell::runtime::test
