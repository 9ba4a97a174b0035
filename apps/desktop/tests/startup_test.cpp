// The application state at start-up and the start-up environment task.

#include <gtest/gtest.h>

#include <unistd.h>

#include "desktop/application/startup.hpp"
#include "harness.hpp"

namespace vantrell::desktop::test {
namespace {

struct DesktopCase {
  std::string name;
  std::optional<std::string> value;
  std::string expected;
};

class DesktopEnvironment : public ::testing::TestWithParam<DesktopCase> {};

TEST_P(DesktopEnvironment, NamesTheKnownDesktopOfAWholeEntry) {
  EXPECT_EQ(desktop_environment(GetParam().value), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Values, DesktopEnvironment,
    ::testing::Values(DesktopCase{"unset", std::nullopt, "unknown"},
                      DesktopCase{"empty", "", "unknown"},
                      DesktopCase{"gnome_after_another_entry", "Budgie:GNOME", "GNOME"},
                      DesktopCase{"ubuntu_gnome", "ubuntu:GNOME", "GNOME"},
                      DesktopCase{"lower_case", "kde", "KDE"},
                      DesktopCase{"part_of_an_entry_is_not_enough", "X-Cinnamon", "unknown"},
                      DesktopCase{"the_first_known_name_wins", "GNOME:COSMIC", "COSMIC"},
                      DesktopCase{"empty_entries", "::xfce:", "XFCE"}),
    [](const auto& info) { return info.param.name; });

struct VisibilityCase {
  std::string name;
  bool background;
  TrayStart tray;
  bool shown;
};

class WindowAtStart : public ::testing::TestWithParam<VisibilityCase> {};

TEST_P(WindowAtStart, ShowsUnlessABackgroundStartHasATray) {
  EXPECT_EQ(window_shown_at_start(GetParam().background, GetParam().tray), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, WindowAtStart,
    ::testing::Values(
        VisibilityCase{"interactive", false, TrayStart::starting, true},
        VisibilityCase{"background_with_a_tray", true, TrayStart::starting, false},
        VisibilityCase{"background_without_a_tray", true, TrayStart::none, true},
        VisibilityCase{"background_after_the_tray_failed", true, TrayStart::failed, false},
        VisibilityCase{"interactive_after_the_tray_failed", false, TrayStart::failed, true}),
    [](const auto& info) { return info.param.name; });

StartupInputs inputs_with(std::vector<std::string> args,
                          std::map<std::string, std::string> environment) {
  StartupInputs inputs;
  inputs.args = std::move(args);
  inputs.environment = [environment](const char* name) -> std::optional<std::string> {
    const auto found = environment.find(name);
    if (found == environment.end()) return std::nullopt;
    return found->second;
  };
  return inputs;
}

TEST(StartupFacts, RecordTheLaunchAndTheSession) {
  const auto inputs = inputs_with({"--background"}, {{"DISPLAY", ""},
                                                     {"XDG_RUNTIME_DIR", "/run/user/1000"},
                                                     {"XDG_CURRENT_DESKTOP", "ubuntu:GNOME"}});
  const core::JsonValue facts = startup_base_facts(inputs);
  const auto& object = facts.as_object();
  std::vector<std::string> keys;
  for (const auto& [key, value] : object)
    keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"background_requested", "desktop_environment",
                                            "display_present", "kind", "pid", "schema",
                                            "session_bus_address_present", "session_id",
                                            "started_at", "update_restart", "version",
                                            "wayland_display_present", "xdg_runtime_dir_present"}));
  EXPECT_EQ(object.at("schema").as_unsigned(), 1u);
  EXPECT_EQ(object.at("kind").as_string(), "desktop_startup");
  EXPECT_EQ(object.at("version").as_string(), "0.7.5");
  EXPECT_EQ(object.at("pid").as_unsigned(), static_cast<std::uint64_t>(::getpid()));
  EXPECT_TRUE(object.at("background_requested").as_bool());
  EXPECT_FALSE(object.at("update_restart").as_bool());
  EXPECT_TRUE(object.at("display_present").as_bool()) << "set, even empty";
  EXPECT_FALSE(object.at("wayland_display_present").as_bool());
  EXPECT_FALSE(object.at("session_bus_address_present").as_bool());
  EXPECT_TRUE(object.at("xdg_runtime_dir_present").as_bool());
  EXPECT_EQ(object.at("desktop_environment").as_string(), "GNOME");
  EXPECT_EQ(object.at("session_id").as_string().size(), 36u);
  EXPECT_NE(object.at("session_id").as_string(),
            startup_base_facts(inputs).find("session_id")->as_string())
      << "every start has its own session id";
}

TEST(NewApplication, StartsFromTheBuiltInSettingsWithoutABackend) {
  TestHost host;
  host.platform->autostart = core::fail("无法确定用户配置目录");
  StartupInputs inputs = inputs_with({"--background", "--update-result"}, {});
  inputs.tray = TrayStart::starting;
  Application app = new_application(host.make_services(host.app.services.requests), inputs);
  EXPECT_FALSE(app.backend);
  EXPECT_FALSE(app.window_shown);
  EXPECT_TRUE(app.tray_starting);
  EXPECT_FALSE(app.autostart_enabled) << "an unreadable entry counts as absent";
  EXPECT_EQ(app.settings.mixed_port, 7897);
  EXPECT_EQ(app.settings.controller_port, 9090);
  EXPECT_TRUE(app.effective_dark);
  EXPECT_TRUE(app.startup_record.facts.find("update_restart")->as_bool());

  host.platform->autostart = true;
  Application shown = new_application(host.make_services(host.app.services.requests),
                                      inputs_with({"--background"}, {}));
  EXPECT_TRUE(shown.window_shown) << "without a tray the window is the only way in";
  EXPECT_TRUE(shown.autostart_enabled);
}

TEST(StartupEnvironment, TheCollectedFactsReachTheStartupRecord) {
  TestHost host;
  host.platform->startup_facts = core::JsonValue::Object{{"state", "collected"}, {"entry", true}};
  host.start(startup_environment_task(host.app.services));
  ASSERT_TRUE(
      host.pump_until([&] { return host.app.startup_record.facts.find("linux_at_startup"); }));
  EXPECT_EQ(*host.app.startup_record.facts.find("linux_at_startup"), host.platform->startup_facts);
}

TEST(StartupEnvironment, AFailedCollectionRecordsWhy) {
  TestHost host;
  host.platform->facts_throw = true;
  host.start(startup_environment_task(host.app.services));
  ASSERT_TRUE(
      host.pump_until([&] { return host.app.startup_record.facts.find("linux_at_startup"); }));
  EXPECT_EQ(*host.app.startup_record.facts.find("linux_at_startup"),
            (core::JsonValue::Object{{"reason", "startup_environment_worker_failed"},
                                     {"state", "unavailable"}}));
}

}  // namespace
}  // namespace vantrell::desktop::test
