// The main window's reports and the geometry protocol: the restore after the
// window opens, its corrective attempts, the size inputs and the debounced
// save into the window-state store. The host double records the window
// commands and reports the size the test gives it.

#include <gtest/gtest.h>

#include "controller_fixture.hpp"
#include "desktop/application/host_tasks.hpp"
#include "desktop/application/window_events.hpp"
#include "desktop/host/window_store.hpp"

namespace vantrell::desktop::test {
namespace {

constexpr WindowId kWindow = 7;

class WindowGeometry : public Controller {
 protected:
  WindowGeometry() {
    host_.app.window_state = new_window_state_store({}, WindowState{.width = 1200, .height = 800});
    host_.host.window = kWindow;
  }

  void wait(std::chrono::milliseconds step) {
    host_.clock->advance(step);
    host_.settle();
  }

  std::vector<std::uint8_t> codes() const {
    std::vector<std::uint8_t> out;
    for (const WindowCommand& command : host_.host.commands)
      out.push_back(command.code);
    return out;
  }

  std::pair<std::uint16_t, std::uint16_t> stored() const {
    const std::lock_guard guard(host_.app.window_state->mutex);
    return {host_.app.window_state->state.width, host_.app.window_state->state.height};
  }

  // Opening the window also starts the notification permission check on the
  // blocking pool: its answer comes back whenever that thread gets to run, so
  // wait for it before the geometry steps are counted.
  void open() {
    host_.dispatch(WindowEvent{.kind = WindowEventKind::opened, .instance = kWindow});
    ASSERT_TRUE(host_.pump_until([&] { return !host_.app.permission_check_running; }));
    host_.settle();
  }
};

TEST_F(WindowGeometry, TheOpenedWindowIsBroughtToTheStoredSize) {
  host_.host.size = {1200.5f, 799.2f};
  open();
  EXPECT_TRUE(host_.app.window_resize_pending);
  ASSERT_EQ(codes(), (std::vector<std::uint8_t>{0, 4, 5}));
  EXPECT_FALSE(host_.host.commands[1].flag) << "not maximised";
  EXPECT_EQ(host_.host.commands[2].width, 1200.0f);
  EXPECT_EQ(host_.host.commands[2].height, 800.0f);

  wait(kGeometryCheckDelay);
  EXPECT_FALSE(host_.app.window_resize_pending);
  EXPECT_EQ(codes(), (std::vector<std::uint8_t>{0, 4, 5, 1}));
  EXPECT_EQ(host_.host.commands[3].width, 800.0f) << "the minimum size returns";
  EXPECT_EQ(host_.host.commands[3].height, 450.0f);
  EXPECT_EQ(host_.app.window_width_input, "1201");
  EXPECT_EQ(host_.app.window_height_input, "799");
}

TEST_F(WindowGeometry, AWindowThatNeverTakesTheSizeStopsAfterTwoAttempts) {
  host_.host.size = {1000.0f, 700.0f};
  open();
  for (int step = 0; step < 10 && host_.app.window_resize_pending; ++step)
    wait(kGeometryCheckDelay);
  EXPECT_FALSE(host_.app.window_resize_pending);
  // Apply, then per attempt a nudge and the size again, then the minimum.
  EXPECT_EQ(codes(), (std::vector<std::uint8_t>{0, 4, 5, 5, 5, 5, 5, 1}));
  EXPECT_EQ(host_.host.commands[3].width, 1202.0f) << "nudged by two pixels";
  EXPECT_EQ(host_.app.window_width_input, "1000") << "the inputs show what the window took";
  EXPECT_EQ(stored(), (std::pair<std::uint16_t, std::uint16_t>{1200, 800}))
      << "a size that never matched is not stored";
}

TEST_F(WindowGeometry, TheLargestWidthIsNudgedDownwards) {
  host_.host.size = {1000.0f, 700.0f};
  host_.dispatch(WindowSizeSettingDue{
      .serial = host_.app.window_size_serial, .width = kLargestWindowSidePx, .height = 900});
  ASSERT_TRUE(host_.app.window_resize_pending);
  wait(kGeometryCheckDelay);
  ASSERT_EQ(codes().size(), 4U);
  EXPECT_EQ(host_.host.commands[3].width, kLargestWindowSidePx - 2);
}

TEST_F(WindowGeometry, ASizeSettingWithoutAWindowEndsTheRestore) {
  host_.host.window.reset();
  host_.app.window_resize_pending = true;
  host_.dispatch(
      WindowSizeSettingDue{.serial = host_.app.window_size_serial, .width = 1000, .height = 700});
  EXPECT_FALSE(host_.app.window_resize_pending);
  EXPECT_TRUE(codes().empty());
}

TEST_F(WindowGeometry, AStaleCheckOnlyRestoresTheMinimumSize) {
  open();
  retire_window_geometry(host_.app);
  host_.host.commands.clear();
  wait(kGeometryCheckDelay);
  EXPECT_EQ(codes(), std::vector<std::uint8_t>{1});
  EXPECT_EQ(host_.app.window_width_input, "1200") << "from the target, not from a check";
}

TEST_F(WindowGeometry, MetricsDuringARestoreKeepTheInputsButRestartTheSave) {
  open();
  host_.host.commands.clear();
  const auto serial = host_.app.window_save_serial;
  host_.dispatch(WindowEvent{
      .kind = WindowEventKind::resized, .instance = kWindow, .width = 900, .height = 600});
  EXPECT_EQ(host_.app.window_width_input, "1200");
  EXPECT_TRUE(codes().empty()) << "the minimum size waits for the restore";
  EXPECT_EQ(host_.app.window_save_serial, serial + 1);
  EXPECT_TRUE(host_.app.window_save_timer);
}

struct SaveCase {
  std::string name;
  bool maximized;
  std::uint8_t mode;
  std::pair<float, float> size;
  std::pair<std::uint16_t, std::uint16_t> stored;
};

class WindowSave : public WindowGeometry, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(WindowSave, OnlyANormalWindowOfAValidSizeIsRemembered) {
  host_.host.maximized = GetParam().maximized;
  host_.host.mode = GetParam().mode;
  host_.host.size = GetParam().size;
  host_.dispatch(WindowEvent{.kind = WindowEventKind::resized,
                             .instance = kWindow,
                             .width = GetParam().size.first,
                             .height = GetParam().size.second});
  EXPECT_EQ(codes(), std::vector<std::uint8_t>{1});
  wait(kWindowStateSaveDelay);
  EXPECT_FALSE(host_.app.window_save_timer);
  EXPECT_TRUE(host_.pump_until([&] { return stored() == GetParam().stored; }, 30s));
}

INSTANTIATE_TEST_SUITE_P(
    States, WindowSave,
    ::testing::Values(SaveCase{"normal", false, 0, {1024, 768}, {1024, 768}},
                      SaveCase{"maximised", true, 0, {1920, 1080}, {1200, 800}},
                      SaveCase{"another_mode", false, 1, {1920, 1080}, {1200, 800}},
                      SaveCase{"below_the_minimum", false, 0, {640, 480}, {1200, 800}}),
    [](const auto& info) { return info.param.name; });

TEST_F(WindowGeometry, OnlyTheLastOfQuickResizesIsSaved) {
  host_.host.size = {1024, 768};
  host_.dispatch(WindowEvent{
      .kind = WindowEventKind::resized, .instance = kWindow, .width = 1000, .height = 700});
  wait(std::chrono::milliseconds(200));
  host_.dispatch(WindowEvent{
      .kind = WindowEventKind::resized, .instance = kWindow, .width = 1024, .height = 768});
  wait(std::chrono::milliseconds(200));
  EXPECT_EQ(stored(), (std::pair<std::uint16_t, std::uint16_t>{1200, 800})) << "not due yet";
  wait(std::chrono::milliseconds(200));
  EXPECT_TRUE(host_.pump_until(
      [&] {
        return stored() == std::pair<std::uint16_t, std::uint16_t>{1024, 768};
      },
      30s));
}

class SilentTray final : public TrayPort {
 public:
  void update_menu(const std::optional<StatusSnapshot>&, core::Language, bool) override {}
  void set_speed(const std::optional<StatusSnapshot>&) override {}
  void set_node_menu(TrayNodeMenu) override {}
};

TEST_F(WindowGeometry, ClosingWithATrayHidesAndKeepsTypedWork) {
  host_.app.tray = std::make_shared<SilentTray>();
  host_.app.page = kRulesPage;
  auto snapshot = std::make_shared<RulesSnapshot>();
  host_.app.rules_page.snapshot = snapshot;
  host_.app.rules_page.editor = RuleEditor{.raw = "DOMAIN,a.test,DIRECT"};
  host_.app.connection_order_cache = std::vector<std::size_t>{0};
  open();
  const auto serial = host_.app.window_size_serial;
  host_.dispatch(WindowEvent{.kind = WindowEventKind::closed, .instance = kWindow});
  EXPECT_FALSE(host_.app.window_shown);
  EXPECT_FALSE(host_.app.quitting);
  EXPECT_FALSE(host_.app.window_resize_pending);
  EXPECT_GT(host_.app.window_size_serial, serial) << "checks of the restore are retired";
  EXPECT_TRUE(host_.app.rules_page.snapshot) << "the open editor keeps its rules";
  EXPECT_FALSE(host_.app.connection_order_cache);
  ASSERT_EQ(started(), std::vector<std::string>{"Refresh"});
  EXPECT_EQ(executor_->inputs[0].scope, Scope::Other);
  ASSERT_FALSE(host_.host.commands.empty());
  EXPECT_EQ(host_.host.commands.back().code, 2) << "the window is hidden";
}

TEST_F(WindowGeometry, WithoutATrayClosingTheWindowQuits) {
  host_.app.backend.reset();
  open();
  host_.dispatch(WindowEvent{.kind = WindowEventKind::closed, .instance = kWindow});
  EXPECT_TRUE(host_.app.quitting);
  EXPECT_TRUE(host_.pump_until([&] { return host_.host.exit_requested; }));
}

TEST_F(WindowGeometry, TheSizeInputsTakeTheWindowsSize) {
  host_.host.size = {1300.0f, 720.0f};
  host_.dispatch(WindowSizeInputsWindow{kWindow});
  EXPECT_EQ(host_.app.window_width_input, "1300");
  EXPECT_EQ(host_.app.window_height_input, "720");
  host_.host.size = {1.0f, 2.0f};
  host_.dispatch(WindowSizeInputsWindow{});
  EXPECT_EQ(host_.app.window_width_input, "1300") << "no window: nothing read";
}

TEST_F(WindowGeometry, FocusShowsTheWindowAndRefreshes) {
  host_.app.window_shown = false;
  host_.dispatch(WindowEvent{.kind = WindowEventKind::focused, .instance = kWindow});
  EXPECT_TRUE(host_.app.window_shown);
  EXPECT_EQ(started(), std::vector<std::string>{"Refresh"});
}

}  // namespace
}  // namespace vantrell::desktop::test
