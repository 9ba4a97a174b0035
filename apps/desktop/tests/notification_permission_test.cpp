// The notification permission through the event entry: the check once a
// run, the question only while the window is quiet, the test notification
// and the desktop's settings; and the notice line's expiry.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"
#include "desktop/application/notices.hpp"
#include "desktop/application/notification_permission.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

class Permission : public Controller {
 protected:
  // The run's check has been made: the question follows what each test says.
  Permission() {
    host_.app.settings.delay_interval_minutes = 0;
    host_.app.permission_check_started = true;
  }

  bool asking() const {
    return host_.app.pending_confirmation &&
           host_.app.pending_confirmation->action.kind == kConfirmNotificationSettings;
  }
  void checked(bool granted, bool ask) {
    host_.dispatch(NotificationPermissionChecked{.granted = granted, .ask = ask});
  }
};

TEST_F(Permission, TheCheckRunsOnceAtTheFirstTick) {
  host_.app.permission_check_started = false;
  host_.platform->permission = NotificationPermission{.granted = false, .ask = true};
  host_.dispatch(Tick{});
  EXPECT_TRUE(host_.app.permission_check_started);
  ASSERT_TRUE(host_.pump_until([&] { return !host_.app.permission_check_running; }));
  EXPECT_TRUE(asking()) << "not granted and to be asked: the question is shown";
  host_.dispatch(ConfirmationAnswered{false});
  host_.dispatch(Tick{});
  host_.settle();
  EXPECT_FALSE(host_.app.permission_check_running) << "once a run";
  EXPECT_FALSE(asking());
}

TEST_F(Permission, AFailedCheckSaysSo) {
  host_.app.permission_check_started = false;
  host_.platform->permission = std::unexpected(core::Error("桌面会话不可用"));
  host_.dispatch(WindowEvent{.kind = WindowEventKind::opened, .instance = 1, .flag = true});
  ASSERT_TRUE(host_.pump_until([&] { return !host_.app.permission_check_running; }));
  EXPECT_EQ(host_.app.notice_text, "通知权限检查失败：桌面会话不可用");
  EXPECT_TRUE(host_.app.notice_error);
}

struct BusyCase {
  std::string name;
  std::function<void(Application&)> open;
  std::function<void(Application&)> close;
};

class QuietWindow : public Permission, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(QuietWindow, TheQuestionWaitsUntilNothingIsOpen) {
  GetParam().open(host_.app);
  checked(false, true);
  EXPECT_FALSE(asking());
  EXPECT_TRUE(host_.app.permission_prompt_wanted);
  GetParam().close(host_.app);
  host_.dispatch(Tick{});
  EXPECT_TRUE(asking()) << "shown on a later tick";
  EXPECT_FALSE(host_.app.permission_prompt_wanted) << "once per wish";
}

INSTANTIATE_TEST_SUITE_P(
    Open, QuietWindow,
    ::testing::Values(BusyCase{"profile_dialog",
                               [](Application& app) { app.profile_dialog = ProfileDialog{}; },
                               [](Application& app) { app.profile_dialog.reset(); }},
                      BusyCase{"import_draft", [](Application& app) { app.draft_open = true; },
                               [](Application& app) { app.draft_open = false; }},
                      BusyCase{"connection_details",
                               [](Application& app) { app.selected_connection = "c1"; },
                               [](Application& app) { app.selected_connection.reset(); }},
                      BusyCase{"rule_editor_on_the_rules_page",
                               [](Application& app) {
                                 app.page = kRulesPage;
                                 app.rules_page.editor = RuleEditor{};
                               },
                               [](Application& app) { app.rules_page.editor.reset(); }},
                      BusyCase{"hidden_window", [](Application& app) { app.window_shown = false; },
                               [](Application& app) { app.window_shown = true; }},
                      BusyCase{"another_confirmation",
                               [](Application& app) {
                                 app.pending_confirmation = Confirmation{.action = {.kind = 32}};
                               },
                               [](Application& app) { app.pending_confirmation.reset(); }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Permission, AGrantRemovesOnlyThePermissionQuestion) {
  checked(false, true);
  ASSERT_TRUE(asking());
  checked(true, false);
  EXPECT_FALSE(host_.app.pending_confirmation);

  host_.app.pending_confirmation = Confirmation{.action = {.kind = 32, .payload = "p1"}};
  checked(true, false);
  EXPECT_TRUE(host_.app.pending_confirmation) << "another question stays";
}

TEST_F(Permission, AcceptingOpensTheDesktopsNotificationSettings) {
  checked(false, true);
  host_.dispatch(ConfirmationAnswered{true});
  ASSERT_TRUE(host_.pump_until([&] { return host_.app.notice_visible; }));
  EXPECT_EQ(host_.platform->settings_opened, 1);
  EXPECT_EQ(host_.app.notice_text, "已打开系统通知设置，请允许 Vantrell 发送通知。");

  host_.platform->settings_error = core::Error("当前系统没有此通知设置入口");
  checked(false, true);
  host_.dispatch(ConfirmationAnswered{true});
  ASSERT_TRUE(host_.pump_until([&] { return host_.app.notice_error; }));
  EXPECT_EQ(host_.app.notice_text, "通知设置打开失败：当前系统没有此通知设置入口");
}

TEST_F(Permission, ARefusedTestNotificationAsksForThePermission) {
  host_.platform->notification_error = core::Error("桌面未接受系统通知，请检查通知权限")
                                           .with_code(std::string(kNotificationRefused));
  act(UiAction::main_window_key);
  ASSERT_TRUE(host_.pump_until([&] { return !host_.app.test_notification_running; }));
  ASSERT_EQ(host_.platform->notifications.size(), 1u);
  EXPECT_EQ(host_.platform->notifications[0].first, "Vantrell");
  EXPECT_EQ(host_.platform->notifications[0].second, "喵!");
  EXPECT_TRUE(asking());
}

TEST_F(Permission, AFailedTestNotificationIsAnError) {
  host_.platform->notification_error = core::Error("系统通知服务响应超时");
  act(UiAction::main_window_key);
  ASSERT_TRUE(host_.pump_until([&] { return !host_.app.test_notification_running; }));
  EXPECT_EQ(host_.app.notice_text, "系统通知失败：系统通知服务响应超时");
  EXPECT_FALSE(asking());
}

TEST_F(Permission, OneTestNotificationAtATimeAndNoneWhileThePermissionIsChecked) {
  host_.app.test_notification_running = true;
  act(UiAction::main_window_key);
  host_.app.test_notification_running = false;
  host_.app.permission_check_running = true;
  act(UiAction::main_window_key);
  host_.settle();
  EXPECT_TRUE(host_.platform->notifications.empty());
}

}  // namespace
}  // namespace vantrell::desktop::test
