// The host's life through the event entry: quitting (at once when nothing
// typed would be lost, else only after the user accepts the pending
// question; the exit runs to the end before the loop is asked to stop), the
// tray's commands and start-up report, the tick's cadence, the show
// requests and the retry of a failed backend start.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/application/lifecycle.hpp"
#include "desktop/host/tray_port.hpp"
#include "desktop/host/window_store.hpp"

namespace vantrell::desktop::test {
namespace {

using protocol::UiAction;

class Quitting : public Controller {
 protected:
  // Without an engine the exit saves the window state and ends.
  Quitting() { host_.app.backend.reset(); }
  void accept() { host_.dispatch(ConfirmationAnswered{true}); }
  bool exited() {
    return host_.pump_until([&] { return host_.host.exit_requested; });
  }
};

TEST_F(Quitting, WithNothingUnsavedTheProgramQuitsAtOnce) {
  host_.app.latency.all_test_running = true;
  host_.app.selected_connection = "c1";
  act(UiAction::request_quit);
  EXPECT_TRUE(host_.app.quitting);
  EXPECT_TRUE(exited());
  EXPECT_FALSE(host_.app.pending_confirmation);
  EXPECT_FALSE(host_.app.latency.all_test_running) << "the host's own work stops";
  EXPECT_FALSE(host_.app.selected_connection);
}

TEST_F(Quitting, ADialogDifferingOnlyInSurroundingSpaceIsNotUnsaved) {
  host_.app.profiles.push_back(
      core::Profile{.id = "p1", .name = "Home", .source = "https://a.test/s"});
  host_.app.profile_dialog =
      ProfileDialog{.id = "p1", .name = " Home ", .source = "https://a.test/s\t"};
  host_.dispatch(TrayCommandEvent{.command = 9});
  EXPECT_TRUE(exited()) << "the tray's quit asks nothing either";
}

struct UnsavedCase {
  std::string name;
  std::function<void(Application&)> edit;
};

class UnsavedWork : public Quitting, public ::testing::WithParamInterface<UnsavedCase> {};

TEST_P(UnsavedWork, QuittingAsksFirstAndQuitsOnlyWhenAccepted) {
  GetParam().edit(host_.app);
  act(UiAction::request_quit);
  ASSERT_TRUE(host_.app.pending_confirmation);
  EXPECT_EQ(host_.app.pending_confirmation->action.kind, kConfirmQuit);
  EXPECT_FALSE(host_.app.quitting);
  EXPECT_FALSE(host_.host.exit_requested);

  host_.dispatch(ConfirmationAnswered{false});
  EXPECT_FALSE(host_.app.pending_confirmation);
  EXPECT_FALSE(host_.app.quitting) << "dismissing keeps the program and the edits";

  act(UiAction::request_quit);
  host_.app.action_running = true;
  accept();
  EXPECT_FALSE(host_.app.quitting) << "accepting waits while an action runs";
  ASSERT_TRUE(host_.app.pending_confirmation);
  host_.app.action_running = false;
  accept();
  EXPECT_TRUE(host_.app.quitting);
  EXPECT_TRUE(exited());
}

INSTANTIATE_TEST_SUITE_P(
    Edits, UnsavedWork,
    ::testing::Values(UnsavedCase{"import_draft",
                                  [](Application& app) {
                                    app.draft_open = true;
                                    app.draft_source = "https://a.test/s";
                                  }},
                      UnsavedCase{"rule_editor",
                                  [](Application& app) {
                                    app.rules_page.editor =
                                        RuleEditor{.raw = "DOMAIN,a.test,DIRECT"};
                                  }},
                      UnsavedCase{"rules_draft",
                                  [](Application& app) {
                                    app.rules_page.draft.custom.push_back(core::CustomRule{});
                                  }},
                      UnsavedCase{"changed_profile_dialog",
                                  [](Application& app) {
                                    app.profile_dialog =
                                        ProfileDialog{.name = "New", .source = "https://b.test"};
                                  }}),
    [](const auto& info) { return info.param.name; });

TEST_F(Quitting, ASecondQuitWhileQuittingDoesNothing) {
  EXPECT_FALSE(quit_application(host_.app).is_none());
  EXPECT_TRUE(quit_application(host_.app).is_none());
}

TEST_F(Quitting, TheWindowsLastNormalSizeIsKeptForTheNextStart) {
  host_.app.window_state = new_window_state_store({}, WindowState{.width = 950, .height = 700});
  host_.host.window = 3;
  host_.host.size = {1100.0f, 640.0f};
  act(UiAction::request_quit);
  ASSERT_TRUE(exited());
  EXPECT_EQ(current_window_size(*host_.app.window_state), (std::pair{1100.0f, 640.0f}));
}

TEST_F(Quitting, AFailedExitKeepsTheProgramRunningAndSaysWhy) {
  host_.app.quitting = true;
  host_.app.update.installer_running = true;
  host_.dispatch(ExitFinished{std::string("内核停止失败")});
  EXPECT_FALSE(host_.app.quitting);
  EXPECT_FALSE(host_.host.exit_requested);
  EXPECT_EQ(host_.app.notice_text, "退出失败：内核停止失败");
  EXPECT_TRUE(host_.app.notice_sticky);
  EXPECT_EQ(host_.app.update.failure_text,
            "更新失败：客户端无法正常退出，请检查代理恢复或内核状态");
}

TEST_F(Quitting, ACoreReadyAfterTheQuitBeganIsDropped) {
  host_.app.quitting = true;
  host_.dispatch(CoreReady{host_.bare_engine()});
  EXPECT_FALSE(host_.app.backend);
  EXPECT_FALSE(host_.app.notice_visible);
  EXPECT_TRUE(started().empty());
}

// ---- the tray -------------------------------------------------------------

// Counts the menu updates the controller asks of the tray.
class CountingTray final : public TrayPort {
 public:
  int menu_updates = 0;
  int after_command = 0;
  void update_menu(const std::optional<StatusSnapshot>&, core::Language, bool after) override {
    ++menu_updates;
    if (after) ++after_command;
  }
  void set_speed(const std::optional<StatusSnapshot>&) override {}
  void set_node_menu(TrayNodeMenu) override {}
};

struct TrayCase {
  std::string name;
  shell::TrayCommand command;
  bool tun_on;
  // The request started, with its arguments; empty: none.
  std::string request;
};

// The request's kind with the arguments a tray click gives.
std::string request_text(const BackendRequest& request) {
  std::string text(request_name(request));
  if (const auto* routing = std::get_if<request::SetRoutingMode>(&request))
    text += " " + routing->mode;
  if (const auto* proxy = std::get_if<request::SetProxyMode>(&request))
    text += " " + std::to_string(proxy->mode);
  if (const auto* select = std::get_if<request::SelectNode>(&request))
    text += " " + select->group + "/" + select->node;
  return text;
}

class TrayCommands : public Controller, public ::testing::WithParamInterface<TrayCase> {};

TEST_P(TrayCommands, EachClickReachesTheEngineAsItsRequest) {
  const TrayCase& c = GetParam();
  auto tray = std::make_shared<CountingTray>();
  host_.app.tray = tray;
  host_.app.status = StatusSnapshot{};
  host_.app.status->running = true;
  host_.app.status->tun = c.tun_on;
  host_.dispatch(tray_command_event(c.command));
  EXPECT_EQ(tray->after_command, 1) << "the menu's marks are put back first";
  if (c.request.empty()) {
    EXPECT_TRUE(started().empty());
  } else {
    ASSERT_EQ(executor_->inputs.size(), 1u);
    EXPECT_EQ(request_text(executor_->inputs[0].request), c.request);
  }
}

namespace tc = shell::tray_command;
INSTANTIATE_TEST_SUITE_P(
    Commands, TrayCommands,
    ::testing::Values(
        TrayCase{"rule", tc::RoutingRule{}, false, "SetRoutingMode rule"},
        TrayCase{"global", tc::RoutingGlobal{}, false, "SetRoutingMode global"},
        TrayCase{"direct", tc::RoutingDirect{}, false, "SetRoutingMode direct"},
        TrayCase{"system_proxy_even_when_on", tc::SystemProxy{}, false, "SetProxyMode 1"},
        TrayCase{"tun", tc::Tun{}, false, "SetProxyMode 2"},
        TrayCase{"tun_when_already_on", tc::Tun{}, true, ""},
        TrayCase{"off", tc::ProxyOff{}, true, "SetProxyMode 0"},
        TrayCase{"refresh_nodes", tc::RefreshNodes{}, false, "LoadTrayNodes"},
        TrayCase{"select_node", tc::SelectNode{"Proxy", "JP 02"}, false, "SelectNode Proxy/JP 02"}),
    [](const ::testing::TestParamInfo<TrayCase>& info) { return info.param.name; });

TEST_F(Controller, TheTraysShowItemRaisesTheRunningWindow) {
  host_.host.window = 4;
  host_.app.window_shown = false;
  host_.dispatch(tray_command_event(tc::ShowWindow{}));
  EXPECT_TRUE(host_.app.window_shown);
  ASSERT_EQ(host_.host.commands.size(), 1u);
  EXPECT_EQ(host_.host.commands[0].code, 3) << "shown and focused";
  EXPECT_EQ(started(), std::vector<std::string>{"Refresh"});
  ASSERT_FALSE(host_.app.startup_record.events.empty());
  EXPECT_EQ(host_.app.startup_record.events.back().find("event")->as_string(), "show_requested");
}

TEST_F(Controller, ShowingWithoutAWindowLaunchesOneOnce) {
  host_.app.window_shown = false;
  host_.dispatch(ShowWindow{});
  EXPECT_EQ(host_.host.windows_opened, 1);
  EXPECT_TRUE(host_.app.window_shown);
  EXPECT_FALSE(host_.app.window_opening) << "the host reported the launch";
  host_.app.window_opening = true;
  host_.dispatch(ShowWindow{});
  EXPECT_EQ(host_.host.windows_opened, 1) << "a pending launch is not repeated";
}

// Reports once what the test gave it.
class FakeTrayStartup final : public TrayStartupPort {
 public:
  std::optional<std::variant<std::shared_ptr<TrayPort>, std::string>> report;
  std::optional<std::variant<std::shared_ptr<TrayPort>, std::string>> poll() override {
    return std::exchange(report, std::nullopt);
  }
  core::JsonValue diagnostics() override { return core::JsonValue::Object{{"state", "done"}}; }
};

class TrayStartupReport : public Controller {
 protected:
  TrayStartupReport() {
    host_.app.tray_starting = true;
    host_.app.tray_startup = startup_;
    host_.app.backend.reset();
  }
  std::shared_ptr<FakeTrayStartup> startup_ = std::make_shared<FakeTrayStartup>();
};

TEST_F(TrayStartupReport, ACloseWhileTheTrayStartsWaitsAndIsReplayedWhenItIsUp) {
  host_.host.window = 5;
  host_.dispatch(WindowEvent{.kind = WindowEventKind::closed, .instance = 5});
  EXPECT_TRUE(host_.app.close_deferred);
  EXPECT_TRUE(host_.app.window_shown);
  EXPECT_FALSE(host_.app.quitting);
  EXPECT_EQ(host_.app.notice_text, label_tray_starting_close(host_.app.language));

  host_.dispatch(Tick{});
  EXPECT_TRUE(host_.app.window_shown) << "still starting";
  startup_->report = std::make_shared<CountingTray>();
  host_.dispatch(Tick{});
  EXPECT_TRUE(host_.app.tray);
  EXPECT_FALSE(host_.app.tray_startup);
  EXPECT_FALSE(host_.app.close_deferred);
  EXPECT_FALSE(host_.app.window_shown) << "the deferred close hid the window";
  ASSERT_FALSE(host_.host.commands.empty());
  EXPECT_EQ(host_.host.commands.back().code, 2);
  EXPECT_EQ(host_.app.tray_startup_record.find("state")->as_string(), "done");
}

TEST_F(TrayStartupReport, ASecondCloseWhileTheTrayStartsQuits) {
  host_.dispatch(WindowEvent{.kind = WindowEventKind::closed, .instance = 5});
  host_.dispatch(WindowEvent{.kind = WindowEventKind::closed, .instance = 5});
  EXPECT_TRUE(host_.app.quitting);
}

TEST_F(TrayStartupReport, AFailedTrayIsAnErrorAndAHiddenWindowIsShown) {
  host_.app.window_shown = false;
  startup_->report = std::string("当前桌面没有可用托盘宿主");
  host_.dispatch(Tick{});
  EXPECT_EQ(host_.app.tray_error, "当前桌面没有可用托盘宿主");
  EXPECT_EQ(host_.app.notice_text, "托盘不可用：当前桌面没有可用托盘宿主；关闭窗口将退出。");
  EXPECT_TRUE(host_.app.notice_error);
  EXPECT_EQ(host_.host.windows_opened, 1) << "the window is opened";
  // Without a tray a close now quits.
  host_.dispatch(WindowEvent{.kind = WindowEventKind::closed, .instance = 5});
  EXPECT_TRUE(host_.app.quitting);
}

// ---- the tick -------------------------------------------------------------

struct TickCase {
  std::string name;
  bool window_shown;
  bool tray_speed;
  // Refreshes started by ten ticks, each answered.
  std::size_t refreshes;
};

class TickCadence : public Controller, public ::testing::WithParamInterface<TickCase> {};

TEST_P(TickCadence, RefreshesAsOftenAsSomeoneLooks) {
  host_.app.window_shown = GetParam().window_shown;
  host_.app.settings.tray_speed = GetParam().tray_speed;
  host_.app.settings.delay_interval_minutes = 0;
  for (int tick = 0; tick < 10; ++tick) {
    host_.dispatch(Tick{});
    if (host_.app.request_running) finish_request();
  }
  EXPECT_EQ(executor_->inputs.size(), GetParam().refreshes);
  for (const RequestInput& input : executor_->inputs) {
    EXPECT_EQ(request_name(input.request), "Refresh");
    if (!GetParam().window_shown) EXPECT_EQ(input.scope, Scope::Other);
  }
}

INSTANTIATE_TEST_SUITE_P(Cadence, TickCadence,
                         ::testing::Values(TickCase{"shown", true, false, 10},
                                           TickCase{"hidden", false, false, 2},
                                           TickCase{"hidden_with_tray_rates", false, true, 10}),
                         [](const auto& info) { return info.param.name; });

TEST_F(Controller, ATickWhileARequestRunsQueuesNothing) {
  host_.dispatch(Tick{});
  host_.dispatch(Tick{});
  EXPECT_EQ(started(), std::vector<std::string>{"Refresh"});
  EXPECT_TRUE(host_.app.queued_requests.empty());
}

TEST_F(Controller, AShowWindowMarkerShowsTheWindowOnTheNextTick) {
  testing::TempDir dir;
  host_.app.data_dir = dir.path();
  testing::write_text(dir.path() / "show-window", "");
  host_.app.window_shown = false;
  host_.dispatch(Tick{});
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "show-window")) << "consumed";
  EXPECT_EQ(host_.host.windows_opened, 1);
  EXPECT_EQ(host_.app.startup_record.events.back().find("detail")->find("source")->as_string(),
            "external_show_marker");
}

// ---- the retry of the start -------------------------------------------------

TEST_F(Controller, RetryingWithALocalBackendStartsTheCore) {
  host_.app.start_error = "初始化失败：x";
  act(UiAction::start_core);
  EXPECT_EQ(started(), std::vector<std::string>{"StartCore"});
}

TEST_F(Controller, RetryingIsRefusedWhileTheCoreRunsOrWorkIsUnderWay) {
  host_.app.core_running = true;
  act(UiAction::start_core);
  host_.app.core_running = false;
  host_.app.quitting = true;
  act(UiAction::start_core);
  EXPECT_TRUE(started().empty());
}

TEST_F(Controller, RetryingWithoutABackendStartsTheBackendAgain) {
  host_.app.backend.reset();
  host_.app.latency.group_tests.emplace("Proxy", AbortHandle{});
  const auto revision = host_.app.host_network.revision;
  act(UiAction::start_core);
  EXPECT_TRUE(host_.app.latency.group_tests.empty()) << "the latency work is cancelled";
  EXPECT_GT(host_.app.host_network.revision, revision) << "inspections waited for the start";
  // Without start options the new start fails visibly.
  EXPECT_TRUE(host_.pump_until([&] { return host_.app.start_error.has_value(); }));
  EXPECT_FALSE(host_.app.request_running);
  EXPECT_FALSE(host_.app.host_network.core_changing);
}

}  // namespace
}  // namespace vantrell::desktop::test
