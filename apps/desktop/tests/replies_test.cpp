// The "backend_reply" arm: what a reply replaces, what it keeps, what it
// tells the user and what it starts next; the status trimming and rates.

#include <gtest/gtest.h>

#include "desktop/application/notices.hpp"
#include "desktop/application/replies.hpp"
#include "desktop/application/request_queue.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {
namespace {

class Replies : public ::testing::Test {
 protected:
  Replies() : executor_(std::make_shared<RecordingExecutor>()), host_(executor_) {
    host_.give_backend();
  }

  void submit(BackendRequest request) { host_.dispatch(BackendRequestEvent{std::move(request)}); }

  static StatusSnapshot running_status() {
    StatusSnapshot status;
    status.running = true;
    status.mode = "rule";
    return status;
  }

  std::shared_ptr<RecordingExecutor> executor_;
  TestHost host_;
};

struct InputCase {
  std::string name;
  std::string typed;
  std::string after;
};

class UnsavedInputs : public ::testing::TestWithParam<InputCase> {};

TEST_P(UnsavedInputs, AnInputIsRefreshedOnlyWhileItShowsTheHostsValue) {
  TestHost host;
  host.app.settings.mixed_port = 7897;
  host.app.port_input = GetParam().typed;
  BackendReply reply = host.quiet_reply();
  reply.settings.mixed_port = 7898;
  host.reply(std::move(reply));
  EXPECT_EQ(host.app.port_input, GetParam().after);
  EXPECT_EQ(host.app.settings.mixed_port, 7898);
}

INSTANTIATE_TEST_SUITE_P(Ports, UnsavedInputs,
                         ::testing::Values(InputCase{"shows_the_saved_port", "7897", "7898"},
                                           InputCase{"with_surrounding_spaces", " 7897 ", "7898"},
                                           InputCase{"with_a_plus_sign", "+7897", "7898"},
                                           InputCase{"with_leading_zeros", "07897", "7898"},
                                           InputCase{"typed_another_number", "70", "70"},
                                           InputCase{"empty", "", ""},
                                           InputCase{"negative", "-7897", "-7897"},
                                           InputCase{"full_width_digits", "７８９７", "７８９７"},
                                           InputCase{"space_inside", "78 97", "78 97"},
                                           InputCase{"beyond_16_bits", "72433", "72433"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Replies, AWaitingNodeSortKeepsThePagesSort) {
  host_.app.node_sort = 0;
  submit(request::SetUdp{true});
  submit(request::SetNodeSort{0});
  BackendReply reply = host_.quiet_reply();
  reply.settings.node_sort = core::NodeSort::name;
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.app.node_sort, 0) << "the waiting SetNodeSort decides";

  host_.app.group_node_offsets.emplace("Proxy", 60);
  reply = host_.quiet_reply();
  reply.settings.node_sort = core::NodeSort::name;
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.app.node_sort, 2);
  EXPECT_TRUE(host_.app.group_node_offsets.empty());
}

TEST_F(Replies, ANewFailureRecordIsShownOnceAndWinsOverTheSuccessText) {
  host_.app.status = running_status();
  host_.app.status->failure = FailureRecord{"节点握手失败", "10:00"};

  BackendReply same = host_.quiet_reply();
  same.snapshot = running_status();
  same.snapshot->failure = FailureRecord{"节点握手失败", "10:00"};
  host_.reply(std::move(same));
  EXPECT_FALSE(host_.app.notice_visible);

  BackendReply newer = host_.quiet_reply();
  newer.message = "UDP 设置已保存并应用";
  newer.snapshot = running_status();
  newer.snapshot->failure = FailureRecord{"节点握手失败", "10:05"};
  host_.reply(std::move(newer));
  EXPECT_TRUE(host_.app.notice_visible);
  EXPECT_TRUE(host_.app.notice_error);
  EXPECT_EQ(host_.app.notice_text, "节点握手失败");
}

TEST_F(Replies, WithoutAStatusUnderProtectionTheProtectionStateIsUnconfirmed) {
  host_.app.settings.claude_protection = protection_with_group("Claude");
  host_.app.window_shown = true;
  host_.app.page = kProxiesPage;
  host_.app.status = running_status();
  host_.app.status->groups.emplace("Proxy", ProxyGroupStatus{"Selector", {"Tokyo"}});
  host_.reply(host_.quiet_reply());
  ASSERT_TRUE(host_.app.status);
  EXPECT_EQ(host_.app.status->protection.text, kProtectionUnconfirmedText);
  EXPECT_EQ(host_.app.status->protection.state, 2);
  EXPECT_TRUE(host_.app.status->groups.contains("Proxy")) << "the rest of the status stays";
}

TEST_F(Replies, AProxiesReplyKeepsTheDelaysOfNodesThatStillExist) {
  host_.app.window_shown = true;
  host_.app.page = kProxiesPage;
  host_.app.node_delays.emplace("Tokyo", NodeDelay{80});
  host_.app.node_delays.emplace("Gone", NodeDelay{90});
  host_.app.expanded_groups = {"Proxy", "Removed"};
  BackendReply reply = host_.quiet_reply();
  reply.scope = Scope::Proxies;
  reply.snapshot = running_status();
  reply.snapshot->groups.emplace("Proxy", ProxyGroupStatus{"Selector", {"Tokyo", "Osaka"}});
  host_.reply(std::move(reply));
  EXPECT_TRUE(host_.app.node_delays.contains("Tokyo"));
  EXPECT_FALSE(host_.app.node_delays.contains("Gone"));
  EXPECT_EQ(host_.app.expanded_groups, (std::set<std::string, std::less<>>{"Proxy"}));

  BackendReply newer = host_.quiet_reply();
  newer.revision = host_.app.backend_revision + 1;
  host_.reply(std::move(newer));
  EXPECT_TRUE(host_.app.node_delays.empty()) << "a new engine revision forgets every delay";
}

TEST_F(Replies, ANewRevisionStopsTheLatencyTests) {
  AbortHandle test;
  host_.app.latency.group_tests.emplace("Proxy", test);
  const auto generation = host_.app.latency.generation;
  BackendReply reply = host_.quiet_reply();
  reply.revision = 7;
  host_.reply(std::move(reply));
  EXPECT_TRUE(test.aborted());
  EXPECT_GT(host_.app.latency.generation, generation);
  EXPECT_EQ(host_.app.backend_revision, 7u);
}

TEST_F(Replies, AProfileDeletedElsewhereResetsTheRulesPageOrKeepsTheDraft) {
  host_.app.rules_page.snapshot = std::make_shared<RulesSnapshot>(RulesSnapshot{"p1"});
  BackendReply reply = host_.quiet_reply();
  reply.profiles = std::vector<core::Profile>{};
  host_.reply(std::move(reply));
  EXPECT_FALSE(host_.app.rules_page.snapshot) << "no edits: the page starts afresh";
  EXPECT_FALSE(host_.app.notice_visible);

  host_.app.rules_page.snapshot = std::make_shared<RulesSnapshot>(RulesSnapshot{"p1"});
  host_.app.rules_page.draft.custom.push_back(core::CustomRule{"r1", "DOMAIN,a.com,DIRECT", true});
  reply = host_.quiet_reply();
  reply.profiles = std::vector<core::Profile>{};
  host_.reply(std::move(reply));
  EXPECT_TRUE(host_.app.rules_page.snapshot) << "the draft stays";
  EXPECT_TRUE(host_.app.notice_error);
  EXPECT_EQ(host_.app.notice_text, kRulesProfileDeletedText);
}

TEST_F(Replies, RulesForTheRulesPageReplaceTheDraftUnlessItHasEdits) {
  host_.app.window_shown = true;
  host_.app.page = kRulesPage;
  core::ProfileRules stored;
  stored.custom.push_back(core::CustomRule{"r1", "DOMAIN,a.com,DIRECT", true});
  BackendReply reply = host_.quiet_reply();
  reply.settings.rule_profiles.emplace("p1", stored);
  reply.rules = std::make_shared<RulesSnapshot>(RulesSnapshot{"p1"});
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.app.rules_page.draft, stored);
  EXPECT_EQ(host_.app.rules_page.baseline, stored);

  host_.app.rules_page.draft.custom.clear();
  host_.app.rules_page.selected_key = "c:r1";
  reply = host_.quiet_reply();
  reply.rules = std::make_shared<RulesSnapshot>(RulesSnapshot{"p1", true});
  host_.reply(std::move(reply));
  EXPECT_TRUE(host_.app.rules_page.draft.custom.empty()) << "unapplied edits stay";
  EXPECT_TRUE(host_.app.rules_page.snapshot->builtin) << "the loaded rules are replaced";
  EXPECT_FALSE(host_.app.rules_page.selected_key) << "the selected rule is no longer listed";

  reply = host_.quiet_reply();
  reply.rules = std::make_shared<RulesSnapshot>(RulesSnapshot{"p1"});
  reply.replace_rules_draft = true;
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.app.rules_page.draft, stored) << "a saved draft is replaced";
  EXPECT_FALSE(host_.app.rules_page.selected_key);
}

TEST_F(Replies, AFailedStartIsAStickyErrorUntilTheCoreRuns) {
  submit(request::StartCore{});
  BackendReply failed = host_.quiet_reply();
  failed.failed = true;
  failed.start_attempted = true;
  failed.message = "内核启动失败：端口被占用";
  host_.reply(std::move(failed));
  EXPECT_EQ(host_.app.start_error, "内核启动失败：端口被占用");
  EXPECT_TRUE(host_.app.notice_visible);
  EXPECT_TRUE(host_.app.notice_sticky);
  EXPECT_TRUE(host_.app.notice_error);
  EXPECT_FALSE(host_.app.request_running);

  BackendReply plain = host_.quiet_reply();
  plain.message = "字号已自动保存";
  host_.reply(std::move(plain));
  EXPECT_EQ(host_.app.notice_text, "内核启动失败：端口被占用") << "a sticky error stays";

  BackendReply started = host_.quiet_reply();
  started.running = true;
  host_.reply(std::move(started));
  EXPECT_FALSE(host_.app.start_error);
  EXPECT_FALSE(host_.app.notice_visible);
  EXPECT_TRUE(host_.app.core_running);
}

TEST_F(Replies, ACoreThatExitsLeavesTheExitTextAndStopsItsViews) {
  host_.app.core_running = true;
  host_.app.expanded_groups = {"Proxy"};
  AbortHandle check;
  host_.app.detection.running.emplace("netflix", check);
  AbortHandle claude_check;
  host_.app.claude_page.checks.push_back(claude_check);
  BackendReply reply = host_.quiet_reply();
  reply.running = false;
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.app.start_error, std::string(kCoreExitedText));
  EXPECT_TRUE(host_.app.notice_sticky);
  EXPECT_TRUE(host_.app.expanded_groups.empty());
  EXPECT_TRUE(check.aborted());
  EXPECT_TRUE(claude_check.aborted());
  EXPECT_FALSE(host_.app.core_running);
}

TEST_F(Replies, SettingsChangesReachTheLanguageAndTheUpdateChannel) {
  host_.app.pending_confirmation =
      Confirmation{"", "", std::nullopt, ConfirmAction{kConfirmPrereleaseInstall, "0.8.0"}, ""};
  host_.app.update.offer = "0.8.0";
  BackendReply reply = host_.quiet_reply();
  reply.settings.language = core::LanguagePreference::en;
  reply.settings.update_prereleases = !host_.app.settings.update_prereleases;
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.app.language, core::Language::english);
  EXPECT_EQ(host_.app.update.status_line, "更新通道已更改，请检查更新");
  EXPECT_FALSE(host_.app.update.offer);
  EXPECT_FALSE(host_.app.pending_confirmation);
}

TEST_F(Replies, TheProfileDialogAndImportDraftFollowTheOutcome) {
  host_.app.profile_dialog = ProfileDialog{"p1", "Home", "https://example.com/sub", ""};
  BackendReply failed = host_.quiet_reply();
  failed.failed = true;
  failed.closes_profile_dialog = true;
  failed.message = "订阅地址无效";
  host_.reply(std::move(failed));
  ASSERT_TRUE(host_.app.profile_dialog);
  EXPECT_EQ(host_.app.profile_dialog->error, "订阅地址无效");

  host_.app.draft_open = true;
  host_.app.draft_name = "New";
  BackendReply saved = host_.quiet_reply();
  saved.closes_profile_dialog = true;
  saved.clears_import_draft = true;
  saved.message = "订阅信息已保存；更改来源后，点击更新可重新载入配置。";
  host_.reply(std::move(saved));
  EXPECT_FALSE(host_.app.profile_dialog);
  EXPECT_FALSE(host_.app.draft_open);
  EXPECT_TRUE(host_.app.draft_name.empty());
}

TEST_F(Replies, GuardRecordsRebuildTheLiveProtectionBlock) {
  host_.app.window_shown = true;
  host_.app.page = kClaudePage;
  host_.app.claude_page.report =
      ClaudeReport{"已有报告", {ReportBlock{"检测结果", {}, false}, ReportBlock{"旧", {}, true}}};
  BackendReply reply = host_.quiet_reply();
  reply.scope = Scope::Claude;
  reply.snapshot = running_status();
  reply.snapshot->guard = GuardRecords{{core::JsonValue("claude.ai")}, 3, 1};
  host_.reply(std::move(reply));
  const auto& blocks = host_.app.claude_page.report->blocks;
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks[0].title, "检测结果");
  EXPECT_EQ(blocks[1].title, kGuardBlockTitle);
  EXPECT_EQ(blocks[1].rows.size(), 1u);
  EXPECT_EQ(host_.app.claude_page.guard_count, 3u);

  reply = host_.quiet_reply();
  reply.scope = Scope::Claude;
  reply.snapshot = running_status();
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.app.claude_page.report->blocks.size(), 1u);
}

TEST_F(Replies, ANetworkChangeUnderProtectionOnTheClaudePageStartsAClaudeCheck) {
  host_.app.settings.claude_protection = protection_with_group("Claude");
  host_.app.page = kClaudePage;
  BackendReply reply = host_.quiet_reply();
  reply.network_changed = true;
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.claude->checks, 1);

  host_.app.page = 0;
  reply = host_.quiet_reply();
  reply.network_changed = true;
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.claude->checks, 1);
}

TEST_F(Replies, TheProtectionGroupIsHiddenFromTheStatus) {
  host_.app.window_shown = true;
  host_.app.page = kProxiesPage;
  BackendReply reply = host_.quiet_reply();
  reply.settings.claude_protection = protection_with_group("Claude");
  reply.scope = Scope::Proxies;
  reply.snapshot = running_status();
  reply.snapshot->groups.emplace("Claude", ProxyGroupStatus{"Selector", {"Tokyo"}});
  reply.snapshot->groups.emplace("Proxy", ProxyGroupStatus{"Selector", {"Claude", "Tokyo"}});
  host_.reply(std::move(reply));
  EXPECT_FALSE(host_.app.status->groups.contains("Claude"));
  EXPECT_EQ(host_.app.status->groups.at("Proxy").members, std::vector<std::string>{"Tokyo"});
}

TEST_F(Replies, PartsOutsideTheScopeAreCarriedOverWhileTheCoreRuns) {
  host_.app.window_shown = true;
  host_.app.page = kProxiesPage;
  host_.app.status = running_status();
  host_.app.status->groups.emplace("Proxy", ProxyGroupStatus{"Selector", {"Tokyo"}});
  host_.app.status->active_group = "Proxy";
  BackendReply reply = host_.quiet_reply();
  reply.scope = Scope::Other;
  reply.snapshot = running_status();
  host_.reply(std::move(reply));
  EXPECT_TRUE(host_.app.status->groups.contains("Proxy"));
  EXPECT_EQ(host_.app.status->active_group, "Proxy");
}

// A host-network inspection started before a reply changed the network
// comes back late and is dropped.
TEST_F(Replies, AStaleHostNetworkInspectionIsDropped) {
  host_.app.window_shown = true;
  std::promise<void> release;
  host_.platform->inspection_gate = release.get_future().share();
  host_.dispatch(Tick{});
  ASSERT_TRUE(host_.app.host_network.inspection_running);
  const auto started_revision = host_.app.host_network.revision;
  BackendReply reply = host_.quiet_reply();
  reply.network_changed = true;
  host_.reply(std::move(reply));
  EXPECT_NE(host_.app.host_network.revision, started_revision);
  release.set_value();
  ASSERT_TRUE(host_.pump_until([&] { return !host_.app.host_network.inspection_running; }));
  EXPECT_FALSE(host_.app.host_network.cached);
}

TEST_F(Replies, AReplyThatChangesNothingOfTheNetworkKeepsTheInspection) {
  host_.app.window_shown = true;
  host_.app.host_network.proxy_mode_hint = 0;
  host_.dispatch(Tick{});
  ASSERT_TRUE(host_.pump_until([&] { return !host_.app.host_network.inspection_running; }));
  ASSERT_TRUE(host_.app.host_network.cached);
  const auto revision = host_.app.host_network.revision;
  host_.reply(host_.quiet_reply());
  EXPECT_TRUE(host_.app.host_network.cached) << "nothing changed the network";
  EXPECT_EQ(host_.app.host_network.revision, revision);

  BackendReply tun = host_.quiet_reply();
  tun.snapshot = running_status();
  tun.snapshot->tun = true;
  host_.reply(std::move(tun));
  EXPECT_GT(host_.app.host_network.revision, revision) << "the proxy mode changed";
  EXPECT_EQ(host_.app.host_network.proxy_mode_hint, 2);
}

struct TrimCase {
  Scope scope;
  bool guard;
  bool groups;
  bool rules;
  std::size_t connections;
  bool logs;
};

class TrimStatus : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimStatus, KeepsOnlyWhatTheScopesPageShows) {
  const TrimCase& c = GetParam();
  StatusSnapshot status;
  status.guard = GuardRecords{};
  status.groups.emplace("Proxy", ProxyGroupStatus{"Selector", {"Tokyo"}});
  status.rules = {"MATCH,DIRECT"};
  for (int i = 0; i < 6; ++i)
    status.connections.push_back(ConnectionStatus{std::to_string(i)});
  status.sample_time_ms = 1000;
  status.logs = {"line"};
  trim_status(status, c.scope);
  EXPECT_EQ(status.guard.has_value(), c.guard);
  EXPECT_EQ(!status.groups.empty(), c.groups);
  EXPECT_EQ(!status.rules.empty(), c.rules);
  EXPECT_EQ(status.connections.size(), c.connections);
  EXPECT_EQ(status.sample_time_ms.has_value(), c.connections != 0);
  EXPECT_EQ(!status.logs.empty(), c.logs);
}

INSTANTIATE_TEST_SUITE_P(
    Scopes, TrimStatus,
    ::testing::Values(TrimCase{Scope::Home, false, false, false, 4, false},
                      TrimCase{Scope::Proxies, false, true, false, 0, false},
                      TrimCase{Scope::Connections, false, false, false, 6, false},
                      TrimCase{Scope::Rules, false, false, true, 0, false},
                      TrimCase{Scope::Logs, false, false, false, 0, true},
                      TrimCase{Scope::Claude, true, false, false, 0, false},
                      TrimCase{Scope::Other, false, false, false, 0, false}),
    [](const auto& info) { return std::to_string(static_cast<int>(info.param.scope)); });

TEST(ConnectionRates, RatesComeFromTheSameConnectionsEarlierCounters) {
  std::vector<ConnectionStatus> previous{{"a", "t1", 1000, 2000, {}, {}},
                                         {"b", "t1", 500, 500, {}, {}},
                                         {"c", "t1", 900, 900, {}, {}}};
  std::vector<ConnectionStatus> current{{"a", "t1", 3000, 2000, {}, {}},
                                        {"b", "t2", 900, 900, {}, {}},
                                        {"c", "t1", 100, 100, {}, {}},
                                        {"d", "t1", 10, 10, {}, {}}};
  connection_rates(current, previous, 500);
  EXPECT_EQ(current[0].upload_rate, 4000u);
  EXPECT_EQ(current[0].download_rate, 0u);
  EXPECT_FALSE(current[1].upload_rate) << "another start: a new connection";
  EXPECT_FALSE(current[2].upload_rate) << "a smaller count";
  EXPECT_FALSE(current[3].upload_rate) << "no earlier sample";

  std::vector<ConnectionStatus> huge{
      {"a", "t1", std::numeric_limits<std::uint64_t>::max(), 0, {}, {}}};
  connection_rates(huge, {{"a", "t1", 0, 0, {}, {}}}, 1);
  EXPECT_EQ(huge[0].upload_rate, std::numeric_limits<std::uint64_t>::max());

  std::vector<ConnectionStatus> untouched{{"a", "t1", 3000, 2000, {}, {}}};
  connection_rates(untouched, previous, 0);
  EXPECT_FALSE(untouched[0].upload_rate) << "no measurable time";
}

}  // namespace
}  // namespace vantrell::desktop::test
