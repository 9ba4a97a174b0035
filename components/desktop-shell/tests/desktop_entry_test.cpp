// The desktop entry installed with the program: the launcher menus read it
// as an application entry named by the icon and window class the rest of the
// program uses, and a copy of it in the autostart directory (what desktops
// make of "start at login" by hand) becomes the program's own start-at-login
// entry at the next start.

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "client-runtime/platform/autostart.hpp"
#include "stand_in.hpp"

namespace vantrell::shell {
namespace {

namespace fs = std::filesystem;

struct KeyFileRelease {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

std::string entry_value(GKeyFile* file, const char* key) {
  std::unique_ptr<gchar, decltype(&g_free)> value(
      g_key_file_get_string(file, G_KEY_FILE_DESKTOP_GROUP, key, nullptr), g_free);
  return value ? std::string(value.get()) : std::string("<missing>");
}

TEST(DesktopEntry, IsAnApplicationEntryForTheInstalledProgramAndItsIcon) {
  std::unique_ptr<GKeyFile, KeyFileRelease> file(g_key_file_new());
  GError* error = nullptr;
  ASSERT_TRUE(
      g_key_file_load_from_file(file.get(), VANTRELL_DESKTOP_ENTRY, G_KEY_FILE_NONE, &error))
      << (error ? error->message : "");
  EXPECT_EQ(entry_value(file.get(), "Type"), "Application");
  EXPECT_EQ(entry_value(file.get(), "Name"), "Vantrell");
  EXPECT_EQ(entry_value(file.get(), "Exec"), VANTRELL_INSTALLED_PROGRAM);
  // The notifications' "desktop-entry" hint and the autostart entry name
  // "vantrell": the entry's file, its icon and the window class agree.
  EXPECT_EQ(fs::path(VANTRELL_DESKTOP_ENTRY).filename(), "vantrell.desktop");
  EXPECT_EQ(entry_value(file.get(), "Icon"), "vantrell");
  EXPECT_EQ(entry_value(file.get(), "StartupWMClass"), "vantrell");
  EXPECT_TRUE(fs::is_regular_file(fs::path(VANTRELL_ICON_DIR) / "vantrell.svg"));
}

TEST(DesktopEntry, ACopyInTheAutostartDirectoryBecomesTheStartAtLoginEntry) {
  testing::TempDir dir;
  const fs::path entry = dir.path() / "autostart" / "vantrell.desktop";
  fs::create_directories(entry.parent_path());
  fs::copy_file(VANTRELL_DESKTOP_ENTRY, entry);
  runtime::upgrade_legacy_autostart_entry_at(entry, VANTRELL_INSTALLED_PROGRAM);
  EXPECT_EQ(testing::read_text(entry),
            runtime::autostart_desktop_entry(VANTRELL_INSTALLED_PROGRAM));
}

}  // namespace
}  // namespace vantrell::shell
