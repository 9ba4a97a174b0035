// Moving between pages and the lists' search, sort and paging, driven as the
// host drives them: the UI's action through the conversion and the event
// entry.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"
#include "desktop/application/navigation.hpp"
#include "desktop/application/notices.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

class Navigation : public Controller {
 protected:
  void go_to(std::uint8_t page) {
    act(UiAction::navigate_page, std::to_string(page));
    finish_request();
  }
};

TEST_F(Navigation, ArrivingResetsTheListsAndAsksForTheNewPagesStatus) {
  host_.app.page_search_text = "tokyo";
  host_.app.list_page = 40;
  host_.app.selected_connection = "c1";
  host_.app.log_detail_key = "l1";
  host_.app.exclusions_open = true;
  host_.app.exclusion_input = "*.lan";
  host_.app.connection_order_cache = std::vector<std::size_t>{1, 0};
  host_.app.group_rows_cache.emplace("Proxy", std::vector<std::uint32_t>{0});

  act(UiAction::navigate_page, "1");

  EXPECT_EQ(host_.app.page, 1);
  EXPECT_TRUE(host_.app.reveal_active_group) << "the proxies page reveals the active group";
  EXPECT_EQ(host_.app.page_search_text, "");
  EXPECT_EQ(host_.app.list_page, 0U);
  EXPECT_FALSE(host_.app.selected_connection);
  EXPECT_FALSE(host_.app.log_detail_key);
  EXPECT_FALSE(host_.app.exclusions_open);
  EXPECT_EQ(host_.app.exclusion_input, "");
  EXPECT_FALSE(host_.app.connection_order_cache);
  EXPECT_TRUE(host_.app.group_rows_cache.empty());
  ASSERT_EQ(started(), std::vector<std::string>{"Refresh"});
  EXPECT_EQ(executor_->inputs[0].scope, Scope::Proxies);

  go_to(5);
  EXPECT_FALSE(host_.app.reveal_active_group);
}

TEST_F(Navigation, AnOutOfRangePageShowsHome) {
  host_.app.page = 3;
  act(UiAction::navigate_page, "10");
  EXPECT_EQ(host_.app.page, 0);
}

TEST_F(Navigation, TheNetworkToolKeepsItsResultsOnlyWhileItsPageStays) {
  host_.app.page = kNetworkToolPage;
  host_.app.network_tool.lines = {"64 bytes from 127.0.0.1"};
  const auto generation = host_.app.network_tool.generation;

  go_to(kNetworkToolPage);
  EXPECT_EQ(host_.app.network_tool.lines.size(), 1U);
  EXPECT_EQ(host_.app.network_tool.generation, generation);

  go_to(0);
  EXPECT_TRUE(host_.app.network_tool.lines.empty());
  EXPECT_GT(host_.app.network_tool.generation, generation) << "a late result is dropped";
}

TEST_F(Navigation, LeavingTheClaudePageStopsItsChecksAndLeavingHomeItsProbes) {
  host_.app.page = kClaudePage;
  host_.app.claude_page.prompt = 0;
  const auto claude_generation = host_.app.claude_page.generation;
  go_to(0);
  EXPECT_EQ(host_.app.claude_page.prompt, 2) << "the prompt is closed";
  EXPECT_GT(host_.app.claude_page.generation, claude_generation);

  const auto overview_generation = host_.app.overview.generation;
  go_to(2);
  EXPECT_GT(host_.app.overview.generation, overview_generation);
}

TEST_F(Navigation, TheRulesPageLoadsTheActiveProfilesRules) {
  host_.app.settings.active_profile = "p1";
  act(UiAction::navigate_page, "4");
  ASSERT_EQ(executor_->inputs.size(), 1U);
  const auto* load = std::get_if<request::LoadRules>(&executor_->inputs[0].request);
  ASSERT_NE(load, nullptr);
  EXPECT_EQ(load->profile_id, "p1");
  EXPECT_EQ(executor_->inputs[0].scope, Scope::Rules);
}

TEST_F(Navigation, TheRulesPageWithoutAProfileOnlyRefreshes) {
  host_.app.settings.active_profile.reset();
  act(UiAction::navigate_page, "4");
  EXPECT_EQ(started(), std::vector<std::string>{"Refresh"});
}

TEST_F(Navigation, LeavingTheRulesPageKeepsTheSnapshotOnlyWhileWorkIsUnsaved) {
  auto snapshot = std::make_shared<RulesSnapshot>();
  snapshot->profile_id = "p1";
  snapshot->document.profile_id = "p1";
  host_.app.page = kRulesPage;
  host_.app.rules_page.snapshot = snapshot;
  host_.app.rules_page.editor = RuleEditor{.raw = "DOMAIN,example.com,DIRECT"};

  go_to(0);
  EXPECT_TRUE(host_.app.rules_page.snapshot) << "an open editor keeps the rules loaded";
  EXPECT_TRUE(host_.app.rules_page.editor);

  act(UiAction::navigate_page, "4");
  ASSERT_EQ(executor_->inputs.size(), 2U);
  const auto* load = std::get_if<request::LoadRules>(&executor_->inputs[1].request);
  ASSERT_NE(load, nullptr) << "the page reloads the profile it still shows";
  EXPECT_EQ(load->profile_id, "p1");
  finish_request();

  host_.app.rules_page.editor.reset();
  go_to(0);
  EXPECT_FALSE(host_.app.rules_page.snapshot) << "nothing typed: the rules are released";
}

TEST_F(Navigation, SearchingOnTheRulesPageDeselectsTheRule) {
  host_.app.page = kRulesPage;
  host_.app.rules_page.selected_key = "r1";
  host_.app.rules_page.details_open = true;
  host_.app.list_page = 3;
  act(UiAction::set_page_search, "example");
  EXPECT_EQ(host_.app.page_search_text, "example");
  EXPECT_EQ(host_.app.list_page, 0U);
  EXPECT_FALSE(host_.app.rules_page.selected_key);
  EXPECT_FALSE(host_.app.rules_page.details_open);
  EXPECT_TRUE(started().empty()) << "filtering is the presentation's";
}

TEST_F(Navigation, SearchingElsewhereLeavesTheRulesPageAlone) {
  host_.app.page = kProxiesPage;
  host_.app.reveal_active_group = true;
  host_.app.rules_page.selected_key = "r1";
  host_.app.group_node_offsets.emplace("Proxy", 60);
  act(UiAction::set_page_search, "hk");
  EXPECT_EQ(host_.app.rules_page.selected_key, "r1");
  EXPECT_FALSE(host_.app.reveal_active_group);
  EXPECT_TRUE(host_.app.group_node_offsets.empty());
}

TEST_F(Navigation, ListSettingsTheBackendStoresAreSubmitted) {
  host_.app.group_node_offsets.emplace("Proxy", 60);
  host_.app.list_page = 9;
  act(UiAction::set_node_sort, "0");
  EXPECT_EQ(host_.app.node_sort, 0);
  EXPECT_TRUE(host_.app.group_node_offsets.empty());
  finish_request();
  act(UiAction::set_proxy_groups_paged, "true");
  EXPECT_EQ(host_.app.list_page, 0U);
  finish_request();
  host_.app.list_page = 9;
  act(UiAction::set_profiles_view, "false");
  EXPECT_EQ(host_.app.list_page, 0U);
  ASSERT_EQ(executor_->inputs.size(), 3U);
  EXPECT_EQ(std::get<request::SetNodeSort>(executor_->inputs[0].request).sort, 0);
  EXPECT_TRUE(std::get<request::SetProxyGroupsPaginated>(executor_->inputs[1].request).on);
  EXPECT_FALSE(std::get<request::SetProfilesPaginated>(executor_->inputs[2].request).on);
}

struct SortClicks {
  std::string name;
  std::vector<std::string> columns;
  ConnectionSort expected;
};

class ConnectionSorting : public Controller, public ::testing::WithParamInterface<SortClicks> {};

TEST_P(ConnectionSorting, ClicksCycleDefaultReversedUnsorted) {
  host_.app.list_page = 120;
  for (const std::string& column : GetParam().columns)
    act(UiAction::set_connection_sort, column);
  EXPECT_EQ(host_.app.connection_sort.column, GetParam().expected.column);
  EXPECT_EQ(host_.app.connection_sort.descending, GetParam().expected.descending);
  EXPECT_EQ(host_.app.list_page, 0U);
}

INSTANTIATE_TEST_SUITE_P(
    Columns, ConnectionSorting,
    ::testing::Values(
        SortClicks{"text_column_starts_ascending", {"name"}, {false, 0}},
        SortClicks{"number_column_starts_descending", {"download-rate"}, {true, 4}},
        SortClicks{"second_click_reverses", {"rule", "rule"}, {true, 1}},
        SortClicks{"third_click_unsorts", {"start", "start", "start"}, {false, 255}},
        SortClicks{"fourth_click_starts_again", {"start", "start", "start", "start"}, {true, 7}},
        SortClicks{
            "another_column_takes_its_default", {"rule", "rule", "upload-total"}, {true, 5}}),
    [](const auto& info) { return info.param.name; });

TEST_F(Navigation, APageNumberIsStoredAsAsked) {
  host_.app.reveal_active_group = true;
  act(UiAction::set_page_number, "100000");
  EXPECT_EQ(host_.app.list_page, 100000U) << "the presentation clamps, the state keeps";
  EXPECT_FALSE(host_.app.reveal_active_group);
}

TEST_F(Navigation, TheExitAddressVisibilityFlips) {
  act(UiAction::toggle_ip_visibility);
  EXPECT_TRUE(host_.app.exit_ip_toggle);
  act(UiAction::toggle_ip_visibility);
  EXPECT_FALSE(host_.app.exit_ip_toggle);
}

TEST_F(Navigation, DismissingANoticeShowsAnUnacknowledgedInstallerFailureAgain) {
  host_.app.installer_failure_pending = "安装失败：helper exited";
  show_notice(host_.app, "已保存", false, false);
  act(UiAction::dismiss_notice);
  EXPECT_TRUE(host_.app.notice_visible);
  EXPECT_EQ(host_.app.notice_text, "安装失败：helper exited");
  EXPECT_TRUE(host_.app.notice_installer_failure);

  host_.app.update.failure_text = host_.app.installer_failure_pending;
  act(UiAction::dismiss_notice);
  EXPECT_FALSE(host_.app.notice_visible) << "dismissing the failure itself acknowledges it";
  EXPECT_FALSE(host_.app.installer_failure_pending);
  EXPECT_FALSE(host_.app.update.failure_text);
}

}  // namespace
}  // namespace vantrell::desktop::test
