// Start at login: the entry's exact text, switching it on and off, reading
// it safely, recognising the launcher and upgrading older entries; and the
// autostart part of the start-up facts.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "client-runtime/platform/autostart.hpp"
#include "client-runtime/platform/startup_facts.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempDir;
using testing::write_text;

class Autostart : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir.path() / "opt" / "vantrell");
    launcher = dir.path() / "opt" / "vantrell" / "vantrell";
    write_text(launcher, "#!/bin/sh\n");
    entry = dir.path() / "config" / "autostart" / "vantrell.desktop";
  }

  std::string current_text() const {
    return "[Desktop Entry]\nType=Application\nName=Vantrell\nExec=\"" + launcher.string() +
           "\" --background\nIcon=vantrell\nStartupWMClass=vantrell\nTerminal=false\n";
  }

  TempDir dir;
  fs::path launcher;
  fs::path entry;
};

TEST_F(Autostart, EnablingWritesTheExactEntryAndDisablingRemovesIt) {
  ASSERT_TRUE(write_autostart_entry_at(entry, true, launcher));
  EXPECT_EQ(read_text(entry), current_text());
  EXPECT_EQ(autostart_desktop_entry("/opt/vantrell/vantrell"),
            "[Desktop Entry]\nType=Application\nName=Vantrell\n"
            "Exec=\"/opt/vantrell/vantrell\" --background\nIcon=vantrell\n"
            "StartupWMClass=vantrell\nTerminal=false\n");
  ASSERT_TRUE(write_autostart_entry_at(entry, false, {}));
  EXPECT_FALSE(fs::exists(entry));
  // Nothing to remove: success, and nothing is created.
  ASSERT_TRUE(write_autostart_entry_at(entry, false, {}));
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(Autostart, TheEntryPathFollowsTheConfigurationDirectory) {
  EXPECT_EQ(*autostart_entry_path_for({"/x/config", "/home/u"}),
            fs::path("/x/config/autostart/vantrell.desktop"));
  EXPECT_EQ(*autostart_entry_path_for({std::nullopt, "/home/u"}),
            fs::path("/home/u/.config/autostart/vantrell.desktop"));
  EXPECT_EQ(autostart_entry_path_for({}).error().message(), "无法确定用户配置目录");
}

TEST_F(Autostart, ThePathIsQuotedForTheExecLineAndRecognisedAgain) {
  const fs::path odd = "/opt/my \"app\" $HOME 100%/v`x`\\y";
  EXPECT_EQ(quote_desktop_exec(odd), "\"/opt/my \\\"app\\\" \\$HOME 100%%/v\\`x\\`\\\\y\"");
  EXPECT_TRUE(exec_matches_launcher(quote_desktop_exec(odd), odd));
  EXPECT_TRUE(exec_matches_launcher(launcher.string(), launcher));
  EXPECT_TRUE(exec_matches_launcher("\"" + launcher.string() + "\"", launcher));
  EXPECT_FALSE(exec_matches_launcher(launcher.string() + " --x", launcher));
  EXPECT_FALSE(exec_matches_launcher("/usr/bin/other", launcher));
  EXPECT_FALSE(exec_matches_launcher("vantrell", launcher));
  // A line break in the launcher would start keys of its own: refused.
  EXPECT_FALSE(write_autostart_entry_at(entry, true, dir.path() / "a\nExec=evil"));
  EXPECT_FALSE(fs::exists(entry));
}

TEST_F(Autostart, TheRunningProgramNamedVnlStartsItsSiblingVantrell) {
  const fs::path vnl = launcher.parent_path() / "vnl";
  EXPECT_EQ(launcher_path_for(vnl), launcher);
  EXPECT_EQ(launcher_path_for(dir.path() / "vnl"), dir.path() / "vnl");
}

TEST_F(Autostart, ReadingRefusesLinksOversizedAndGrowingFiles) {
  fs::create_directories(entry.parent_path());
  write_text(entry, std::string(16384, 'x'));
  EXPECT_TRUE(read_autostart_entry(entry));
  write_text(entry, std::string(16385, 'x'));
  EXPECT_EQ(read_autostart_entry(entry).error().message(), "自启动配置文件无效或过大");
  const fs::path link = entry.parent_path() / "link.desktop";
  fs::create_symlink(entry, link);
  EXPECT_FALSE(read_autostart_entry(link));
}

TEST_F(Autostart, OlderEntriesForThisLauncherAreUpgradedOthersAreLeftAlone) {
  fs::create_directories(entry.parent_path());
  std::string without_background = current_text();
  without_background.replace(without_background.find(" --background"), 13, "");
  write_text(entry, without_background);
  upgrade_legacy_autostart_entry_at(entry, launcher);
  EXPECT_EQ(read_text(entry), current_text());

  std::string legacy(legacy_launcher_entry());
  legacy.replace(legacy.find("/usr/bin/vantrell"), 17, launcher.string());
  // Comments and blank lines do not matter; the legacy entry sits behind a link.
  const fs::path target = dir.path() / "legacy.desktop";
  write_text(target, "# old\n\n" + legacy);
  fs::remove(entry);
  fs::create_symlink(target, entry);
  upgrade_legacy_autostart_entry_at(entry, launcher);
  EXPECT_FALSE(fs::is_symlink(entry));
  EXPECT_EQ(read_text(entry), current_text());

  for (const std::string& kept : {std::string(legacy_launcher_entry()),  // another program
                                  legacy + "X-Extra=1\n", current_text() + "Hidden=true\n"}) {
    write_text(entry, kept);
    upgrade_legacy_autostart_entry_at(entry, launcher);
    EXPECT_EQ(read_text(entry), kept);
  }
}

TEST_F(Autostart, StartUpFactsDescribeTheEntry) {
  EXPECT_EQ(autostart_facts_at(entry, launcher),
            core::JsonValue(core::JsonValue::Object{
                {"exists", false}, {"state", "collected"}, {"symlink", false}}));

  ASSERT_TRUE(write_autostart_entry_at(entry, true, launcher));
  auto facts = autostart_facts_at(entry, launcher);
  EXPECT_EQ(facts.find("state")->as_string(), "collected");
  EXPECT_EQ(facts.find("entry_count")->as_unsigned(), 1u);
  EXPECT_TRUE(facts.find("background_argument")->as_bool());
  EXPECT_TRUE(facts.find("matches_current_launcher")->as_bool());
  EXPECT_FALSE(facts.find("legacy_managed_launcher")->as_bool());
  EXPECT_FALSE(facts.find("hidden")->as_bool());
  EXPECT_FALSE(facts.find("desktop_disabled")->as_bool());
  EXPECT_TRUE(facts.find("link_resolved")->is_null());
  EXPECT_EQ(facts.find("size")->as_unsigned(), current_text().size());
  EXPECT_TRUE(facts.find("modified_unix_ms")->is_unsigned());

  write_text(entry,
             "[Desktop Entry]\nExec=/a --background\nExec=/b\n[Other]\n"
             "X-GNOME-Autostart-enabled=false\n");
  facts = autostart_facts_at(entry, launcher);
  EXPECT_EQ(facts.find("entry_count")->as_unsigned(), 2u);
  EXPECT_TRUE(facts.find("background_argument")->as_bool());
  EXPECT_FALSE(facts.find("matches_current_launcher")->as_bool());
  EXPECT_FALSE(facts.find("desktop_disabled")->as_bool());

  fs::remove(entry);
  fs::create_symlink(dir.path() / "missing", entry);
  facts = autostart_facts_at(entry, launcher);
  EXPECT_EQ(facts.find("reason")->as_string(), "autostart_link_unresolved");
  EXPECT_FALSE(facts.find("link_resolved")->as_bool());
}

}  // namespace
}  // namespace vantrell::runtime
