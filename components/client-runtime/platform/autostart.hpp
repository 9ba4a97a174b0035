#pragma once

// Start at login: the per-user XDG autostart entry "autostart/vantrell.desktop"
// under the user's configuration directory. The entry starts this program
// with --background; it exists exactly while start at login is on.
//
// Blocking file work: callers run it on the blocking pool or a thread of its
// own (the upgrade at start-up).

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"

namespace vantrell::runtime {

inline constexpr std::uint64_t kAutostartEntryLimit = 16384;

// The variables that locate the user's configuration directory.
struct UserConfigEnvironment {
  std::optional<std::string> xdg_config_home;  // XDG_CONFIG_HOME
  std::optional<std::string> home;             // HOME
};
UserConfigEnvironment current_user_config_environment();

// XDG_CONFIG_HOME (else HOME/.config) joined with "autostart/vantrell.desktop";
// "无法确定用户配置目录" when neither variable is set.
core::Result<std::filesystem::path> autostart_entry_path_for(const UserConfigEnvironment& env);
core::Result<std::filesystem::path> autostart_entry_path();

// The running program (/proc/self/exe), or the regular file "vantrell" beside
// it when the running program is named "vnl".
core::Result<std::filesystem::path> current_launcher_path();
std::filesystem::path launcher_path_for(const std::filesystem::path& running_program);

// The launcher in double quotes with \ " ` $ escaped by a backslash and %
// doubled (ill-formed UTF-8 replaced by U+FFFD).
std::string quote_desktop_exec(const std::filesystem::path& launcher);
// The seven lines of the entry for `launcher`.
std::string autostart_desktop_entry(const std::filesystem::path& launcher);
// The application entry of older versions that the upgrade recognises.
std::string_view legacy_launcher_entry();

// Creates (enabled) or removes the entry at `entry`; `launcher` is used only
// when enabling.
core::Result<void> write_autostart_entry_at(const std::filesystem::path& entry, bool enabled,
                                            const std::filesystem::path& launcher);
// The same at the user's entry path with the running program as launcher.
core::Result<void> write_autostart_entry(bool enabled);

// Whether the entry exists (links followed).
core::Result<bool> autostart_enabled();

struct AutostartEntryFile {
  std::string text;
  struct stat metadata;
};
// Reads an entry without following a link: a regular file of at most 16384
// bytes of UTF-8 text.
core::Result<AutostartEntryFile> read_autostart_entry(const std::filesystem::path& path);

// Whether an Exec= value starts `launcher`.
bool exec_matches_launcher(std::string_view value, const std::filesystem::path& launcher);

// Rewrites an entry of an older form (the current text without --background,
// or the older application entry for this launcher) into the current text;
// anything else is left alone. Every failure ends it silently.
void upgrade_legacy_autostart_entry_at(const std::filesystem::path& entry,
                                       const std::filesystem::path& launcher);
void upgrade_legacy_autostart_entry();

}  // namespace vantrell::runtime
