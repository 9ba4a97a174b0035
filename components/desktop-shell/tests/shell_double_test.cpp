// The double of the desktop shell behaves towards the host like the real
// shell: the tray event through the handle, clicks through the sink, the
// dark preference, scripted choosers and notifications.

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "desktop-shell/tests/double/fake_desktop_shell.hpp"
#include "run_task.hpp"

namespace vantrell::shell {
namespace {

TEST(FakeDesktopShell, PlaysTheDesktopsPart) {
  FakeDesktopShell fake;
  DesktopShell& shell = fake;

  TrayOptions options;
  options.limit = tray_start_limit(true);
  TrayHandle handle = shell.start_tray(options);
  EXPECT_FALSE(poll_tray_event(handle));
  EXPECT_FALSE(tray_startup_diagnostics_json(handle).find("complete")->as_bool());
  auto channel = fake.finish_tray_created();
  auto event = poll_tray_event(handle);
  ASSERT_TRUE(event && std::holds_alternative<TrayCreated>(*event));
  EXPECT_EQ(tray_startup_diagnostics_json(handle).find("timeout_ms")->as_unsigned(), 240000u);
  std::get<TrayCreated>(*event).connection.publish_tray_state({"rule", true, false, true},
                                                              core::Language::english, false);
  EXPECT_EQ(channel->value.mode, "rule");
  EXPECT_EQ(channel->version, 1u);

  std::vector<TrayCommand> commands;
  fake.click(tray_command::ShowWindow{});  // before the sink: kept
  shell.set_tray_command_sink([&](TrayCommand c) { commands.push_back(std::move(c)); });
  fake.click(tray_command::SelectNode{"g", "n"});
  EXPECT_EQ(commands, (std::vector<TrayCommand>{tray_command::ShowWindow{},
                                                tray_command::SelectNode{"g", "n"}}));

  std::vector<bool> dark;
  shell.watch_color_scheme([&](bool d) { dark.push_back(d); });
  fake.set_dark(true);
  shell.stop_color_scheme_watch();
  fake.set_dark(false);
  EXPECT_EQ(dark, std::vector<bool>{true});

  boost::asio::io_context io;
  fake.script_chooser(chooser_outcome::Picked{"/tmp/a.yaml"});
  FileChooserRequest request{core::Language::english, ChooserPurpose::subscription_yaml, true};
  EXPECT_EQ(testing::run_task(io, shell.choose_file(request)),
            (FileChooserResult{chooser_outcome::Picked{"/tmp/a.yaml"}, true}));
  EXPECT_EQ(testing::run_task(io, shell.choose_file(request)).outcome,
            FileChooserOutcome(chooser_outcome::Cancelled{}));
  fake.script_notification(core::fail("桌面未接受系统通知，请检查通知权限"));
  EXPECT_FALSE(testing::run_task(io, shell.notify("Vantrell", "Meow!")));
  EXPECT_TRUE(testing::run_task(io, shell.notify("Vantrell", "Meow!")));
  EXPECT_FALSE(testing::run_task(io, shell.notify(std::string(129, 't'), "")));
  EXPECT_EQ(fake.notifications.size(), 2u);
}

TEST(FakeDesktopShell, AFailedTrayStartUpReachesTheHost) {
  FakeDesktopShell fake;
  TrayHandle handle = fake.start_tray({});
  fake.finish_tray_failed("当前桌面没有可用托盘宿主");
  auto event = poll_tray_event(handle);
  ASSERT_TRUE(event && std::holds_alternative<TrayFailed>(*event));
  EXPECT_EQ(std::get<TrayFailed>(*event).text, "当前桌面没有可用托盘宿主");
  EXPECT_EQ(tray_startup_diagnostics_json(handle).find("state")->as_string(), "failed");
}

}  // namespace
}  // namespace vantrell::shell
