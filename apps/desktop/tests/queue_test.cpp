// The backend request queue: submissions and completions, the protection
// lock, appearance replacement, remembered refreshes and the scope.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "desktop/application/request_queue.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {
namespace {

std::string describe(const BackendRequest& request) {
  std::string name(request_name(request));
  if (const auto* r = std::get_if<request::SetTextScale>(&request))
    return fmt::format("{}({})", name, r->percent);
  if (const auto* r = std::get_if<request::SetDelayInterval>(&request))
    return fmt::format("{}({})", name, r->minutes);
  if (const auto* r = std::get_if<request::SetProtection>(&request))
    return fmt::format("{}({})", name, r->enabled);
  if (const auto* r = std::get_if<request::LoadRules>(&request))
    return fmt::format("{}({})", name, r->profile_id);
  return name;
}

struct Step {
  enum class Kind { submit, complete, quit } kind;
  BackendRequest request;
};

Step submit(BackendRequest request) {
  return Step{Step::Kind::submit, std::move(request)};
}
Step complete() {
  return Step{Step::Kind::complete, request::Refresh{}};
}
Step quit() {
  return Step{Step::Kind::quit, request::Refresh{}};
}

enum class Setup { plain, protection_on, installing, no_backend, rules_page_unloaded };

struct QueueCase {
  std::string name{};
  Setup setup = Setup::plain;
  std::vector<Step> steps{};
  std::vector<std::string> started{};
  std::vector<std::string> waiting{};
  bool refresh_wanted = false;
  std::string notice{};
};

std::vector<Step> seventeen_intervals() {
  std::vector<Step> steps{submit(request::StartCore{})};
  for (std::uint32_t minutes = 1; minutes <= 17; ++minutes)
    steps.push_back(submit(request::SetDelayInterval{minutes}));
  return steps;
}

std::vector<std::string> sixteen_intervals() {
  std::vector<std::string> names;
  for (int minutes = 1; minutes <= 16; ++minutes)
    names.push_back(fmt::format("SetDelayInterval({})", minutes));
  return names;
}

const std::string kRoutingLocked = "Claude 保护已锁定当前运行模式，请先关闭保护再切换模式";
const std::string kNodeLocked = "Claude 保护已锁定当前节点，请先关闭保护再切换节点";

const QueueCase kQueueCases[] = {
    {.name = "one_runs_the_others_wait_in_order",
     .steps = {submit(request::SetUdp{true}), submit(request::SetIpv6{false}),
               submit(request::SetNodeSort{1})},
     .started = {"SetUdp"},
     .waiting = {"SetIpv6", "SetNodeSort"}},
    {.name = "a_reply_starts_the_oldest_waiting",
     .steps = {submit(request::SetUdp{true}), submit(request::SetIpv6{false}),
               submit(request::SetNodeSort{1}), complete()},
     .started = {"SetUdp", "SetIpv6"},
     .waiting = {"SetNodeSort"}},
    {.name = "the_seventeenth_waiting_request_is_dropped",
     .steps = seventeen_intervals(),
     .started = {"StartCore"},
     .waiting = sixteen_intervals()},
    {.name = "a_refresh_while_busy_is_remembered_not_queued",
     .steps = {submit(request::SetUdp{true}), submit(request::Refresh{}),
               submit(request::Refresh{})},
     .started = {"SetUdp"},
     .refresh_wanted = true},
    {.name = "the_remembered_refresh_runs_after_the_current_request",
     .steps = {submit(request::SetUdp{true}), submit(request::Refresh{}), complete()},
     .started = {"SetUdp", "Refresh"}},
    {.name = "waiting_requests_go_before_the_remembered_refresh",
     .steps = {submit(request::SetUdp{true}), submit(request::Refresh{}),
               submit(request::SetIpv6{true}), complete()},
     .started = {"SetUdp", "SetIpv6"},
     .refresh_wanted = true},
    {.name = "the_remembered_refresh_runs_once_the_queue_is_empty",
     .steps = {submit(request::SetUdp{true}), submit(request::Refresh{}),
               submit(request::SetIpv6{true}), complete(), complete()},
     .started = {"SetUdp", "SetIpv6", "Refresh"}},
    {.name = "a_newer_appearance_change_replaces_the_waiting_one",
     .steps = {submit(request::SetUdp{true}), submit(request::SetTextScale{110}),
               submit(request::SetIpv6{true}), submit(request::SetTextScale{120}),
               submit(request::SetTextScale{130})},
     .started = {"SetUdp"},
     .waiting = {"SetIpv6", "SetTextScale(130)"}},
    {.name = "the_seasonal_greeting_is_not_replaced",
     .steps = {submit(request::SetUdp{true}), submit(request::HideSeasonalGreeting{}),
               submit(request::HideSeasonalGreeting{})},
     .started = {"SetUdp"},
     .waiting = {"HideSeasonalGreeting", "HideSeasonalGreeting"}},
    {.name = "protection_drops_locked_requests_and_refuses_the_mode_with_a_notice",
     .setup = Setup::protection_on,
     .steps = {submit(request::SetIpv6{false}), submit(request::SetRoutingMode{"global"}),
               submit(request::SetProtection{true}), submit(request::SetProtection{false})},
     .started = {"SetProtection(false)"},
     .notice = kRoutingLocked},
    {.name = "protection_refuses_the_node_choice_with_a_notice",
     .setup = Setup::protection_on,
     .steps = {submit(request::SelectNode{"Proxy", "Tokyo"}), submit(request::SetTextScale{120})},
     .started = {"SetTextScale(120)"},
     .notice = kNodeLocked},
    {.name = "a_protection_switch_in_flight_locks_like_protection",
     .steps = {submit(request::SetProtection{true}), submit(request::SetIpv6{false}), complete(),
               submit(request::SetIpv6{false})},
     .started = {"SetProtection(true)", "SetIpv6"}},
    {.name = "quitting_drops_requests_and_remembers_a_refresh",
     .steps = {quit(), submit(request::SelectNode{"Proxy", "Tokyo"}), submit(request::Refresh{})},
     .refresh_wanted = true},
    {.name = "after_quitting_the_reply_takes_the_oldest_waiting_only",
     .steps = {submit(request::SetUdp{true}), submit(request::SetIpv6{true}),
               submit(request::SetNodeSort{0}), quit(), complete()},
     .started = {"SetUdp"},
     .waiting = {"SetNodeSort"}},
    {.name = "an_update_installation_lets_only_refresh_pass",
     .setup = Setup::installing,
     .steps = {submit(request::SetAccentColor{3}), submit(request::Refresh{})},
     .started = {"Refresh"}},
    {.name = "without_a_backend_nothing_starts",
     .setup = Setup::no_backend,
     .steps = {submit(request::SetUdp{true})}},
    {.name = "a_refresh_on_the_rules_page_without_rules_loads_them",
     .setup = Setup::rules_page_unloaded,
     .steps = {submit(request::Refresh{})},
     .started = {"LoadRules(profile-1)"}},
};

class QueueTable : public ::testing::TestWithParam<QueueCase> {};

TEST_P(QueueTable, StartsAndKeepsWhatTheQueueRulesSay) {
  const QueueCase& c = GetParam();
  auto executor = std::make_shared<RecordingExecutor>();
  TestHost host(executor);
  if (c.setup != Setup::no_backend) host.give_backend();
  if (c.setup == Setup::protection_on)
    host.app.settings.claude_protection = protection_with_group("Claude");
  if (c.setup == Setup::installing) host.app.update.installing = true;
  if (c.setup == Setup::rules_page_unloaded) {
    host.app.window_shown = true;
    host.app.page = kRulesPage;
    host.app.settings.active_profile = "profile-1";
  }
  for (const Step& step : c.steps) {
    switch (step.kind) {
      case Step::Kind::submit:
        host.dispatch(BackendRequestEvent{step.request});
        break;
      case Step::Kind::complete:
        host.reply(host.quiet_reply());
        break;
      case Step::Kind::quit:
        host.app.quitting = true;
        break;
    }
  }
  std::vector<std::string> started;
  for (const RequestInput& input : executor->inputs)
    started.push_back(describe(input.request));
  std::vector<std::string> waiting;
  for (const BackendRequest& request : host.app.queued_requests)
    waiting.push_back(describe(request));
  EXPECT_EQ(started, c.started);
  EXPECT_EQ(waiting, c.waiting);
  EXPECT_EQ(host.app.refresh_wanted, c.refresh_wanted);
  if (c.notice.empty()) {
    EXPECT_FALSE(host.app.notice_visible) << host.app.notice_text;
  } else {
    EXPECT_TRUE(host.app.notice_visible);
    EXPECT_EQ(host.app.notice_text, c.notice);
    EXPECT_FALSE(host.app.notice_error);
  }
}

INSTANTIATE_TEST_SUITE_P(Queue, QueueTable, ::testing::ValuesIn(kQueueCases),
                         [](const auto& info) { return info.param.name; });

class QueueHost : public ::testing::Test {
 protected:
  QueueHost() : executor_(std::make_shared<RecordingExecutor>()), host_(executor_) {
    host_.give_backend();
  }
  void submit(BackendRequest request) { host_.dispatch(BackendRequestEvent{std::move(request)}); }

  std::shared_ptr<RecordingExecutor> executor_;
  TestHost host_;
};

TEST_F(QueueHost, AppearanceChangesShowAtOnceWhileTheyWait) {
  submit(request::SetUdp{true});
  submit(request::SetTextScale{110});
  submit(request::SetThemeMode{1});
  submit(request::SetTextScale{130});
  EXPECT_EQ(host_.app.settings.text_scale, 130);
  EXPECT_EQ(host_.app.settings.theme_mode, core::ThemeMode::light);
  EXPECT_FALSE(host_.app.effective_dark);

  // The reply brings the engine's settings back; the waiting changes are
  // applied on top of them again.
  BackendReply reply = host_.quiet_reply();
  reply.settings.text_scale = 100;
  reply.settings.theme_mode = core::ThemeMode::dark;
  host_.reply(std::move(reply));
  EXPECT_EQ(host_.app.settings.text_scale, 130);
  EXPECT_EQ(host_.app.settings.theme_mode, core::ThemeMode::light);
  EXPECT_FALSE(host_.app.effective_dark);
}

TEST_F(QueueHost, AnInstallationDropsAnAppearanceChangeWithoutShowingIt) {
  host_.app.update.installer_running = true;
  const auto before = host_.app.settings.accent_color;
  submit(request::SetAccentColor{4});
  EXPECT_EQ(host_.app.settings.accent_color, before);
  EXPECT_TRUE(executor_->inputs.empty());
}

TEST_F(QueueHost, TheScopeFollowsThePageShownAndIsOtherWhileHidden) {
  host_.app.window_shown = false;
  host_.app.page = kProxiesPage;
  submit(request::SetUdp{true});
  host_.reply(host_.quiet_reply());
  host_.app.window_shown = true;
  submit(request::SetIpv6{true});
  ASSERT_EQ(executor_->inputs.size(), 2u);
  EXPECT_EQ(executor_->inputs[0].scope, Scope::Other);
  EXPECT_EQ(executor_->inputs[1].scope, Scope::Proxies);
}

TEST_F(QueueHost, TheRequestTaskCarriesTheHostFacts) {
  host_.app.window_shown = true;
  host_.app.page = kRulesPage;
  host_.app.settings.active_profile = "active";
  host_.app.rules_page.snapshot = std::make_shared<RulesSnapshot>(RulesSnapshot{"shown"});
  host_.app.rules_page.editor.emplace();
  host_.app.backend_revision = 41;
  host_.app.language = core::Language::english;
  submit(request::SetUdp{false});
  ASSERT_EQ(executor_->inputs.size(), 1u);
  const RequestInput& input = executor_->inputs[0];
  EXPECT_EQ(input.rules_profile, "shown");
  EXPECT_EQ(input.active_profile, "active");
  EXPECT_TRUE(input.rules_edits_unapplied);
  EXPECT_EQ(input.backend_revision, 41u);
  EXPECT_EQ(input.language, core::Language::english);
  EXPECT_EQ(input.scope, Scope::Rules);
  EXPECT_TRUE(host_.app.request_running);
  EXPECT_TRUE(host_.app.action_running);
}

TEST_F(QueueHost, ACoreAffectingRequestStopsTheViewsDerivedFromTheCore) {
  AbortHandle group_test;
  host_.app.latency.group_tests.emplace("Proxy", group_test);
  const auto generation = host_.app.latency.generation;
  host_.app.node_delays.emplace("Tokyo", NodeDelay{.delay_ms = 120});
  submit(request::SetRoutingMode{"global"});
  EXPECT_TRUE(group_test.aborted());
  EXPECT_GT(host_.app.latency.generation, generation);
  EXPECT_TRUE(host_.app.node_delays.empty());
  EXPECT_TRUE(host_.app.host_network.core_changing == false);

  host_.reply(host_.quiet_reply());
  submit(request::SetIpv6{true});
  EXPECT_TRUE(host_.app.host_network.core_changing) << "IPv6 changes the network";
}

TEST_F(QueueHost, ANodeTestOfAnAutomaticGroupBecomesAGroupTest) {
  host_.app.status = StatusSnapshot{};
  host_.app.status->groups.emplace("Auto", ProxyGroupStatus{.type = "URLTest"});
  host_.app.node_delays.emplace("Tokyo", NodeDelay{.delay_ms = 80});
  submit(request::TestDelay{"Auto"});
  EXPECT_TRUE(executor_->inputs.empty());
  submit(request::TestDelay{"Tokyo"});
  ASSERT_EQ(executor_->inputs.size(), 1u);
  EXPECT_FALSE(host_.app.node_delays.contains("Tokyo"));
}

TEST_F(QueueHost, DeletingAProfileAsksFirst) {
  core::Profile home;
  home.id = "p1";
  home.name = "Home";
  core::Profile direct;
  direct.id = "builtin";
  direct.name = "Direct";
  direct.builtin = true;
  host_.app.profiles = {home, direct};
  host_.app.settings.active_profile = "p1";
  submit(request::DeleteProfile{"builtin"});
  EXPECT_FALSE(host_.app.pending_confirmation);
  submit(request::DeleteProfile{"p1"});
  EXPECT_TRUE(executor_->inputs.empty());
  ASSERT_TRUE(host_.app.pending_confirmation);
  EXPECT_EQ(host_.app.pending_confirmation->title, "删除订阅？");
  EXPECT_EQ(host_.app.pending_confirmation->message,
            "将删除“Home”及其缓存配置和自定义规则。此订阅正在使用，将先切换到默认直连；新连接"
            "将不再通过此订阅。");
  EXPECT_EQ(host_.app.pending_confirmation->action,
            (ConfirmAction{.kind = kConfirmDeleteProfile, .payload = "p1"}));
}

TEST_F(QueueHost, APeriodicUpdateCheckStartsOnlyWhenDueAndIdle) {
  host_.app.settings.update_check_interval_minutes = 60;
  host_.reply(host_.quiet_reply());
  EXPECT_EQ(host_.updates->checks, 1) << "never checked is due";
  host_.reply(host_.quiet_reply());
  EXPECT_EQ(host_.updates->checks, 1);
  host_.clock->advance(std::chrono::minutes(60));
  submit(request::SetUdp{true});
  submit(request::SetIpv6{true});
  host_.reply(host_.quiet_reply());
  EXPECT_EQ(host_.updates->checks, 1) << "a request waits";
  host_.reply(host_.quiet_reply());
  EXPECT_EQ(host_.updates->checks, 2);
}

}  // namespace
}  // namespace vantrell::desktop::test
