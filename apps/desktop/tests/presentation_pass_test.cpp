// The presentation pass as a whole: the pager, compare-before-set over every
// page, the hidden window, the page switch, the shell and header, the notices
// and the choice of the open dialog.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>

#include "desktop/presentation/pager.hpp"
#include "presentation_fixture.hpp"

namespace vantrell::desktop::test {
namespace {

using namespace std::chrono_literals;

// ---- pager -----------------------------------------------------------------

struct PagerCase {
  const char* name;
  std::uint64_t total;
  std::uint64_t offset;
  std::int32_t start;
  bool previous;
  bool next;
  const char* chinese;
  const char* english;
};

class Pager : public ::testing::TestWithParam<PagerCase> {};

TEST_P(Pager, ClampsTheOffsetAndDescribesTheWindow) {
  const PagerCase& c = GetParam();
  for (const auto language : {core::Language::chinese, core::Language::english}) {
    protocol::ContractState state;
    const std::uint64_t start = page_window(c.offset, language, state, c.total, 60);
    EXPECT_EQ(start, static_cast<std::uint64_t>(c.start));
    EXPECT_EQ(state.get_page_start(), c.start);
    EXPECT_EQ(state.get_page_has_previous(), c.previous);
    EXPECT_EQ(state.get_page_has_next(), c.next);
    EXPECT_EQ(state.get_page_range_text().view(),
              language == core::Language::chinese ? c.chinese : c.english);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Positions, Pager,
    ::testing::Values(
        PagerCase{"Empty", 0, 0, 0, false, false, "0 条 · 0–0", "0 items · 0–0"},
        PagerCase{"OneFullPage", 60, 0, 0, false, false, "60 条 · 1–60", "60 items · 1–60"},
        PagerCase{"SecondPageOfOne", 61, 60, 60, true, false, "61 条 · 61–61", "61 items · 61–61"},
        PagerCase{"PastTheEnd", 120, 200, 60, true, false, "120 条 · 61–120", "120 items · 61–120"},
        PagerCase{"LastPartialPage", 125, 130, 120, true, false, "125 条 · 121–125",
                  "125 items · 121–125"},
        PagerCase{"UnalignedOffset", 200, 70, 70, true, true, "200 条 · 71–130",
                  "200 items · 71–130"}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the pass as a whole -------------------------------------------------------

// A state with something on every page.
void fill(Application& app) {
  StatusSnapshot status;
  status.running = true;
  status.mode = "rule";
  status.groups["Proxy"] = ProxyGroupStatus{
      .type = "Selector", .members = {"hk-1", "jp-2", "DIRECT"}, .selected = "hk-1"};
  status.groups["Auto"] =
      ProxyGroupStatus{.type = "URLTest", .members = {"jp-2", "hk-1"}, .selected = "jp-2"};
  status.proxies["hk-1"] = ProxyRecord{.type = "Shadowsocks", .delay_ms = 120};
  status.proxies["jp-2"] = ProxyRecord{.type = "Trojan", .delay_ms = 0};
  for (int i = 0; i < 70; ++i) {
    status.connections.push_back(ConnectionStatus{.id = fmt::format("c{}", i),
                                                  .start = "2024-05-01T10:00:00Z",
                                                  .upload = 100U * i,
                                                  .download = 1000U * i,
                                                  .host = fmt::format("h{}.example", i),
                                                  .destination_port = "443",
                                                  .network = "tcp",
                                                  .chains = {"hk-1", "Proxy"},
                                                  .rule = "Match"});
  }
  status.logs = {"level=info msg=started", "[客户端] 内核已退出，请查看日志或重试启动。",
                 "level=warning msg=slow"};
  app.status = std::move(status);
  app.core_running = true;
  app.expanded_groups.insert("Proxy");
  app.profiles = {profile("p1", "Work", "https://example.com/s"),
                  profile("p2", "Local", "/tmp/local.yaml")};
  app.settings.active_profile = "p1";
  app.rules_page.rows = {core::RuleRow{.id = "c:1",
                                       .raw = "DOMAIN,a.example,DIRECT",
                                       .source = core::RuleSource::custom,
                                       .enabled = true},
                         core::RuleRow{.id = "s:1",
                                       .raw = "MATCH,Proxy",
                                       .source = core::RuleSource::subscription,
                                       .enabled = true}};
  app.notice_visible = true;
  app.notice_text = "配置不存在";
  app.notice_shown_at = std::chrono::steady_clock::time_point(1000h) - 2s;
}

struct PageCase {
  std::uint8_t page;
  core::Language language;
};

class UnchangedPass : public PresentationTest, public ::testing::WithParamInterface<PageCase> {};

TEST_P(UnchangedPass, ChangesNoValueAndReplacesNoModel) {
  fill(app);
  app.page = GetParam().page;
  app.language = GetParam().language;
  const protocol::ContractSnapshot first = pass();
  const protocol::ContractSnapshot second = pass();
  EXPECT_EQ(replaced_fields(first, second), std::vector<std::size_t>{});
  EXPECT_TRUE(first == second);
}

INSTANTIATE_TEST_SUITE_P(EveryPage, UnchangedPass, ::testing::ValuesIn([] {
                           std::vector<PageCase> cases;
                           for (std::uint8_t page = 0; page <= 9; ++page) {
                             cases.push_back({page, core::Language::chinese});
                             cases.push_back({page, core::Language::english});
                           }
                           return cases;
                         }()),
                         [](const auto& info) {
                           return fmt::format("Page{}{}", info.param.page,
                                              info.param.language == core::Language::chinese
                                                  ? "Chinese"
                                                  : "English");
                         });

TEST_F(PresentationTest, AChangedRateRewritesOnlyItsText) {
  fill(app);
  app.page = 3;
  const protocol::ContractSnapshot first = pass();
  app.status->download_rate = 2048;
  const protocol::ContractSnapshot second = pass();
  std::vector<std::size_t> changed = replaced_fields(first, second);
  ASSERT_EQ(changed.size(), 1U);
  EXPECT_EQ(second.download_rate_text.view(), "2.0 KiB/s");
}

TEST_F(PresentationTest, AHiddenWindowEmptiesTheListsButKeepsHeaderAndDialog) {
  fill(app);
  app.page = 3;
  app.selected_connection = "c1";
  const protocol::ContractSnapshot shown = pass();
  ASSERT_EQ(shown.dialog_kind, 10);
  ASSERT_EQ(rows(models.connection_rows).size(), 60U);

  app.window_shown = false;
  app.selected_connection.reset();
  app.status->connection_count = 7;
  const protocol::ContractSnapshot hidden = pass();
  for (std::size_t size :
       {models.proxy_groups.size(), models.profile_rows.size(), models.connection_rows.size(),
        models.rule_rows.size(), models.log_rows.size(), models.detection_category_rows.size(),
        models.detection_check_rows.size(), models.claude_report_rows.size()})
    EXPECT_EQ(size, 0U);
  EXPECT_EQ(hidden.connection_count_text.view(), "7");
  EXPECT_EQ(hidden.dialog_kind, 10);
  EXPECT_EQ(hidden.dialog_subject_id.view(), "c1");
}

TEST_F(PresentationTest, SwitchingPagesMovesTheListAndThePager) {
  fill(app);
  app.page = 1;
  pass();
  ASSERT_EQ(rows(models.proxy_groups).size(), 2U);
  app.page = 2;
  const protocol::ContractSnapshot profiles = pass();
  EXPECT_EQ(models.proxy_groups.size(), 0U);
  EXPECT_EQ(models.profile_rows.size(), 2U);
  EXPECT_EQ(profiles.page_range_text.view(), "2 条 · 1–2");
}

TEST_F(PresentationTest, TheHomePageListsConnectionsWithoutThePager) {
  fill(app);
  app.page = 0;
  app.list_page = 60;
  const protocol::ContractSnapshot home = pass();
  EXPECT_EQ(rows(models.connection_rows).size(), 10U);
  EXPECT_EQ(home.page_range_text.view(), "");
  EXPECT_EQ(home.page_start, 0);
}

TEST(UpdatePresentation, WritesTheApplicationsOwnRecordAndLists) {
  Application app{Services{}};
  fill(app);
  app.window_shown = true;
  app.page = 2;
  update_presentation(app);
  const protocol::ContractSnapshot s = protocol::take_contract_snapshot(app.contract);
  EXPECT_TRUE(s.profile_rows.same_model(app.shared_models.profile_rows));
  EXPECT_EQ(rows(s.profile_rows).size(), 2U);
  EXPECT_EQ(s.current_page, 2);
}

// ---- shell and header ---------------------------------------------------------

struct HeaderCase {
  const char* name;
  const char* mode;
  bool tun;
  bool system_proxy;
  std::int32_t routing;
  std::int32_t proxy;
};

class Header : public PresentationTest, public ::testing::WithParamInterface<HeaderCase> {};

TEST_P(Header, ModesFollowTheSnapshotExactly) {
  const HeaderCase& c = GetParam();
  app.status = StatusSnapshot{.mode = c.mode, .tun = c.tun, .system_proxy = c.system_proxy};
  const protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.routing_mode_index, c.routing);
  EXPECT_EQ(s.proxy_mode_index, c.proxy);
}

INSTANTIATE_TEST_SUITE_P(Modes, Header,
                         ::testing::Values(HeaderCase{"Rule", "rule", false, false, 0, 2},
                                           HeaderCase{"Global", "global", false, true, 1, 0},
                                           HeaderCase{"CapitalGlobalIsRule", "Global", true, false,
                                                      0, 1},
                                           HeaderCase{"Direct", "direct", true, true, 2, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresentationTest, HeaderTextsInBothLanguages) {
  StatusSnapshot status;
  status.active_node = "hk-1";
  status.download_rate = 1536;
  status.upload_rate = 10;
  status.connection_count = 42;
  status.upload_total = 5ULL << 30;
  status.download_total = 3ULL << 20;
  app.status = status;
  app.profiles = {profile("p1", "Work", "https://example.com/s")};
  app.settings.active_profile = "p1";
  app.page_search_text = "Hk";

  protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.app_version.view(), "0.7.5");
  EXPECT_EQ(s.active_profile_name.view(), "Work");
  EXPECT_EQ(s.active_node_name.view(), "hk-1");
  EXPECT_EQ(s.download_rate_text.view(), "1.5 KiB/s");
  EXPECT_EQ(s.upload_rate_text.view(), "10 B/s");
  EXPECT_EQ(s.connection_count_text.view(), "42");
  EXPECT_EQ(s.upload_total_text.view(), "5.00 GiB");
  EXPECT_EQ(s.download_total_text.view(), "3.0 MiB");
  EXPECT_EQ(s.search_text.view(), "Hk");
  EXPECT_FALSE(s.copy_failed);
  EXPECT_EQ(s.copy_serial, 0);

  app.settings.active_profile = "gone";
  EXPECT_EQ(pass().active_profile_name.view(), "未选择订阅");
  english();
  EXPECT_EQ(pass().active_profile_name.view(), "No subscription selected");
}

// ---- Claude protection notice -------------------------------------------------

struct ProtectionCase {
  const char* name;
  std::uint8_t switching;
  bool protection;
  bool running;
  ProtectionStatus status;
  const char* text;
  std::int32_t tone;
};

class ProtectionNotice : public PresentationTest,
                         public ::testing::WithParamInterface<ProtectionCase> {};

TEST_P(ProtectionNotice, TextAndTone) {
  const ProtectionCase& c = GetParam();
  app.protection_switch = c.switching;
  if (c.protection) app.settings.claude_protection.emplace();
  app.core_running = c.running;
  app.status = StatusSnapshot{.running = c.running, .protection = c.status};
  const protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.protection_notice_text.view(), c.text);
  EXPECT_EQ(s.protection_notice_tone, c.tone);
  EXPECT_EQ(s.protection_switching, c.switching != kNoProtectionSwitch);
}

INSTANTIATE_TEST_SUITE_P(
    States, ProtectionNotice,
    ::testing::Values(
        ProtectionCase{"Switching", 1, false, true, {}, "正在切换保护，等待接管验证完成", 2},
        ProtectionCase{"Off", kNoProtectionSwitch, false, true, {"保护中", 1}, "", 0},
        ProtectionCase{"CoreStopped",
                       kNoProtectionSwitch,
                       true,
                       false,
                       {},
                       "内核未运行，Claude 保护尚未生效",
                       3},
        ProtectionCase{"Confirming",
                       kNoProtectionSwitch,
                       true,
                       true,
                       {"已生效", 0},
                       "正在确认保护连接与实时拦截状态",
                       2},
        ProtectionCase{
            "Reported", kNoProtectionSwitch, true, true, {"保护异常", 3}, "保护异常", 3}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- notices ------------------------------------------------------------------

TEST_F(PresentationTest, NoticeAgeFlagsAndTextInBothLanguages) {
  EXPECT_EQ(pass().notice_age_seconds, 0.0F);
  app.notice_visible = true;
  app.notice_error = true;
  app.notice_sticky = true;
  app.notice_text = "配置不存在";
  app.notice_followups = {"内核已退出，请查看日志或重试启动。"};
  app.notice_shown_at = now - 1500ms;
  protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.notice_age_seconds, 1.5F);
  EXPECT_TRUE(s.notice_is_error);
  EXPECT_TRUE(s.notice_is_persistent);
  EXPECT_FALSE(s.notice_is_latency_test);
  EXPECT_EQ(s.notice_text.view(), "配置不存在\n\n内核已退出，请查看日志或重试启动。");
  english();
  EXPECT_EQ(pass().notice_text.view(),
            "Configuration not found\n\nThe core exited; check the logs or try starting it "
            "again.");
}

TEST_F(PresentationTest, LatencyTestNoticeInBothLanguages) {
  app.notice_visible = true;
  app.notice_action =
      core::JsonValue(core::JsonValue::Object{{"group", core::JsonValue("Proxy")},
                                              {"count", core::JsonValue(std::uint64_t{3})},
                                              {"protection", core::JsonValue(false)}});
  protocol::ContractSnapshot s = pass();
  EXPECT_TRUE(s.notice_is_latency_test);
  EXPECT_EQ(s.notice_text.view(), "Proxy：3 个节点不可达。请更换节点；更新失败后会自动尝试直连。");
  english();
  EXPECT_EQ(pass().notice_text.view(),
            "Proxy: 3 nodes unreachable. Choose another node; failed updates will retry using a "
            "direct connection.");
}

// ---- the open dialog ------------------------------------------------------------

struct DialogCase {
  const char* name;
  std::function<void(Application&)> arrange;
  std::int32_t kind;
};

class OpenDialog : public PresentationTest, public ::testing::WithParamInterface<DialogCase> {};

TEST_P(OpenDialog, TheFirstConditionThatHoldsWins) {
  GetParam().arrange(app);
  EXPECT_EQ(pass().dialog_kind, GetParam().kind);
}

void prompt(Application& app) {
  app.pending_confirmation =
      Confirmation{.title = "删除订阅", .message = "确定？", .confirm_label = "删除"};
}
void import_dialog(Application& app) {
  app.draft_open = true;
}
void rules_editor(Application& app) {
  app.page = kRulesPage;
  app.rules_page.editor.emplace();
}

INSTANTIATE_TEST_SUITE_P(
    Precedence, OpenDialog,
    ::testing::Values(
        DialogCase{"None", [](Application&) {}, 0},
        DialogCase{"PromptOverImport",
                   [](Application& app) {
                     prompt(app);
                     import_dialog(app);
                   },
                   1},
        DialogCase{"EditOverImport",
                   [](Application& app) {
                     app.profile_dialog = ProfileDialog{};
                     import_dialog(app);
                   },
                   2},
        DialogCase{"Import", import_dialog, 3},
        DialogCase{"RuleSwitchOverEditor",
                   [](Application& app) {
                     rules_editor(app);
                     app.rules_page.pending_profile_switch = PendingProfileSwitch{"p2", "B"};
                   },
                   6},
        DialogCase{"RuleEditor", rules_editor, 4},
        DialogCase{"NoRuleEditorUnderProtection",
                   [](Application& app) {
                     rules_editor(app);
                     app.settings.claude_protection.emplace();
                   },
                   0},
        DialogCase{"NoRuleEditorOffTheRulesPage",
                   [](Application& app) {
                     rules_editor(app);
                     app.page = 3;
                   },
                   0},
        DialogCase{"MoveRule",
                   [](Application& app) {
                     app.page = kRulesPage;
                     app.rules_page.move_prompt_open = true;
                   },
                   5},
        DialogCase{"RuleDetails",
                   [](Application& app) {
                     app.page = kRulesPage;
                     app.rules_page.rows = {core::RuleRow{.id = "c:1", .raw = "MATCH,DIRECT"}};
                     app.rules_page.selected_key = "c:1";
                     app.rules_page.details_open = true;
                   },
                   15},
        DialogCase{"SampleOverConnection",
                   [](Application& app) {
                     app.claude_page.prompt = 0;
                     app.selected_connection = "c1";
                   },
                   8},
        DialogCase{"EnableProtection", [](Application& app) { app.claude_page.prompt = 1; }, 7},
        DialogCase{"ConnectionOverLog",
                   [](Application& app) {
                     app.selected_connection = "c1";
                     app.log_detail_key = "line";
                   },
                   10},
        DialogCase{"LogOverCheck",
                   [](Application& app) {
                     app.log_detail_key = "line";
                     app.detection.check_detail_open = true;
                   },
                   13},
        DialogCase{"CheckOverAccent",
                   [](Application& app) {
                     app.detection.check_detail_open = true;
                     app.accent_picker_open = true;
                   },
                   11},
        DialogCase{"Accent", [](Application& app) { app.accent_picker_open = true; }, 12}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PresentationTest, PromptCountdownThenPlainLabel) {
  app.pending_confirmation = Confirmation{.title = "删除订阅",
                                          .message = "确定删除？",
                                          .action = ConfirmAction{.kind = 3},
                                          .confirm_label = "删除",
                                          .deadline = now + 2100ms};
  protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.dialog_kind, 1);
  EXPECT_EQ(s.dialog_title.view(), "删除订阅");
  EXPECT_EQ(s.dialog_body.view(), "确定删除？");
  EXPECT_EQ(s.dialog_confirm_label.view(), "删除（3 秒）");
  EXPECT_FALSE(s.dialog_confirm_enabled);
  EXPECT_TRUE(s.dialog_danger);
  english();
  EXPECT_EQ(pass().dialog_confirm_label.view(), "删除 (3s)");

  now += 2100ms;
  s = pass();
  EXPECT_EQ(s.dialog_confirm_label.view(), "删除");
  EXPECT_TRUE(s.dialog_confirm_enabled);
  app.action_running = true;
  EXPECT_FALSE(pass().dialog_confirm_enabled);
}

TEST_F(PresentationTest, ProtectionDialogWaitsForTheReadingTime) {
  app.claude_page.prompt = 1;
  protocol::ContractSnapshot s = pass();
  EXPECT_EQ(s.dialog_title.view(), "开启 Claude 保护？");
  EXPECT_EQ(s.dialog_confirm_label.view(), "请阅读（3 秒）");
  EXPECT_FALSE(s.dialog_confirm_enabled);
  app.claude_page.confirm_opened_at = now - 1500ms;
  english();
  s = pass();
  EXPECT_EQ(s.dialog_title.view(), "Enable Claude protection?");
  EXPECT_EQ(s.dialog_confirm_label.view(), "Please read (2s)");
  now += 2s;
  s = pass();
  EXPECT_EQ(s.dialog_confirm_label.view(), "Enable and check again");
  EXPECT_TRUE(s.dialog_confirm_enabled);
}

}  // namespace
}  // namespace vantrell::desktop::test
