// The view events of panels, keys and the geodata result through the event
// entry: Escape closes one open thing per press, topmost first; the find key
// reaches the search field only when nothing covers it; the detail panels,
// the log level filter and the quick appearance settings; the geodata
// update's task and its outcome.

#include <gtest/gtest.h>

#include "client-core/runtime/logging.hpp"
#include "client-runtime/engine/engine.hpp"
#include "controller_fixture.hpp"
#include "desktop/application/geodata_update.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

class Panels : public Controller {
 protected:
  void escape() { act(UiAction::clear_focus_request); }
};

TEST_F(Panels, EscapeClosesTheTopmostThingFirst) {
  host_.app.pending_confirmation = Confirmation{.action = {.kind = 32, .payload = "p1"}};
  host_.app.accent_picker_open = true;
  host_.app.log_detail_key = "line-3";
  host_.app.selected_connection = "c1";
  host_.app.exclusions_open = true;
  host_.app.exclusion_input = "a.test";

  escape();
  EXPECT_FALSE(host_.app.pending_confirmation);
  EXPECT_TRUE(host_.app.accent_picker_open) << "one per press";
  escape();
  EXPECT_FALSE(host_.app.accent_picker_open);
  EXPECT_TRUE(host_.app.log_detail_key);
  escape();
  EXPECT_FALSE(host_.app.log_detail_key);
  escape();
  EXPECT_FALSE(host_.app.selected_connection);
  EXPECT_TRUE(host_.app.exclusions_open);
  escape();
  EXPECT_FALSE(host_.app.exclusions_open);
  EXPECT_TRUE(host_.app.exclusion_input.empty());
  EXPECT_TRUE(started().empty());
}

TEST_F(Panels, TheFindKeyFocusesTheSearchOnlyWhenNothingCoversIt) {
  act(UiAction::focus_page_search);
  EXPECT_EQ(host_.app.focus_request, "page-search");

  host_.app.focus_request.reset();
  host_.app.accent_picker_open = true;
  act(UiAction::focus_page_search);
  host_.app.accent_picker_open = false;
  host_.app.window_shown = false;
  act(UiAction::focus_page_search);
  EXPECT_FALSE(host_.app.focus_request);
}

TEST_F(Panels, DetailPanelsAndTheLogFilter) {
  act(UiAction::select_connection, "c7");
  EXPECT_EQ(host_.app.selected_connection, "c7");
  act(UiAction::log_row_action, "line-9");
  EXPECT_EQ(host_.app.log_detail_key, "line-9");
  host_.app.list_page = 120;
  act(UiAction::set_log_level_filter, "WARNING");
  EXPECT_EQ(host_.app.log_level_filter, 3);
  EXPECT_EQ(host_.app.list_page, 0u);
  act(UiAction::set_flag_96);
  EXPECT_TRUE(host_.app.accent_picker_open);
}

TEST_F(Panels, TheQuickAppearanceSettingsAreRequests) {
  act(UiAction::set_flag_93, "1");
  finish_request();
  act(UiAction::set_text_scale, "125%");
  finish_request();
  act(UiAction::set_tray_speed, "true");
  ASSERT_EQ(started(), (std::vector<std::string>{"SetThemeMode", "SetTextScale", "SetTraySpeed"}));
  EXPECT_EQ(std::get<request::SetThemeMode>(executor_->inputs[0].request).mode, 1);
  EXPECT_EQ(std::get<request::SetTextScale>(executor_->inputs[1].request).percent, 125);
  EXPECT_TRUE(std::get<request::SetTraySpeed>(executor_->inputs[2].request).on);
}

TEST_F(Panels, TheDesktopsColourSchemeIsFollowedInSystemMode) {
  host_.app.settings.theme_mode = core::ThemeMode::system;
  host_.dispatch(SystemDarkChanged{false});
  EXPECT_FALSE(host_.app.effective_dark);
  host_.dispatch(SystemDarkChanged{true});
  EXPECT_TRUE(host_.app.effective_dark);
}

// ---- the geodata update -----------------------------------------------------

TEST_F(Panels, AGeodataUpdateUnderClaudeProtectionFailsAndIsLogged) {
  {
    auto guard = try_lock_engine(*host_.app.backend);
    ASSERT_TRUE(guard);
    guard->engine().settings.claude_protection = core::Protection{};
  }
  host_.app.geodata_running = true;
  auto events = host_.run_to_end(geodata_update_task(*host_.app.backend));
  ASSERT_EQ(events.size(), 1u);
  auto& finished = std::get<GeodataUpdateFinished>(events[0]);
  ASSERT_TRUE(finished.error);
  EXPECT_EQ(*finished.error, "请先关闭 Claude 保护；保护期间锁定网络修改和更新");
  {
    auto guard = try_lock_engine(*host_.app.backend);
    ASSERT_TRUE(guard);
    const auto lines = core::log_lines(guard->engine().client_log);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back()->find(*finished.error), std::string::npos);
  }
  host_.dispatch(std::move(events[0]));
  EXPECT_FALSE(host_.app.geodata_running);
  EXPECT_EQ(host_.app.notice_text,
            "Geo 更新失败：请先关闭 Claude 保护；保护期间锁定网络修改和更新");
  EXPECT_TRUE(host_.app.notice_error);
  EXPECT_EQ(started(), std::vector<std::string>{"Refresh"});
}

TEST_F(Panels, ASuccessfulGeodataUpdateResetsWhatTheOldSetMeasured) {
  host_.app.geodata_running = true;
  host_.app.node_delays["JP 01"] = NodeDelay{.delay_ms = 40};
  host_.dispatch(GeodataUpdateFinished{});
  EXPECT_FALSE(host_.app.geodata_running);
  EXPECT_TRUE(host_.app.node_delays.empty());
  EXPECT_EQ(host_.app.notice_text, "GeoIP、GeoSite、Country、ASN 数据已全部更新");
  EXPECT_FALSE(host_.app.notice_error);
  EXPECT_EQ(started(), std::vector<std::string>{"Refresh"});
}

}  // namespace
}  // namespace vantrell::desktop::test
