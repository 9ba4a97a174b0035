#include "client-runtime/platform/autostart.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <set>
#include <system_error>
#include <vector>

#include "client-core/codec/utf8.hpp"
#include "client-core/storage/file_descriptor.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/text/unicode.hpp"
#include "client-runtime/process/output_text.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;

namespace {

constexpr char kNoConfigDir[] = "无法确定用户配置目录";
constexpr char kBadEntryPath[] = "自启路径无效";
constexpr char kEntryInvalid[] = "自启动配置文件无效或过大";
constexpr char kEntryTooLarge[] = "自启动配置文件过大";

constexpr std::string_view kLegacyEntry =
    "[Desktop Entry]\n"
    "Type=Application\n"
    "Name=Vantrell\n"
    "Comment=Native desktop client for mihomo\n"
    "Comment[zh_CN]=基于 mihomo 的原生桌面客户端\n"
    "Exec=/usr/bin/vantrell\n"
    "Icon=vantrell\n"
    "StartupWMClass=vantrell\n"
    "Terminal=false\n"
    "Categories=Network;\n";

std::optional<std::string> env_value(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// Decodes one UTF-8 character at `i` (ill-formed bytes count as one
// character that is no white space).
char32_t next_char(std::string_view text, std::size_t& i) {
  const auto byte = static_cast<unsigned char>(text[i]);
  std::size_t length = byte < 0x80       ? 1
                       : byte >> 5 == 6  ? 2
                       : byte >> 4 == 14 ? 3
                       : byte >> 3 == 30 ? 4
                                         : 1;
  if (i + length > text.size() || !core::codec::is_valid_utf8(text.substr(i, length))) length = 1;
  char32_t c = length == 1 ? byte : byte & (0x7f >> length);
  for (std::size_t k = 1; k < length; ++k)
    c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
  i += length;
  return c;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const auto end = text.find('\n');
    lines.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string replace_all(std::string text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A line break in the launcher's path would end the Exec= line early and
// start a key of its own in the entry.
bool fits_one_line(const fs::path& launcher) {
  return launcher.native().find_first_of("\n\r") == std::string::npos;
}

bool is_legacy_launcher_entry(std::string_view text, const fs::path& launcher) {
  const auto legacy_lines = lines_of(kLegacyEntry);
  bool first = true;
  std::set<std::string_view> keys;
  std::optional<std::string_view> exec;
  for (std::string_view raw : lines_of(text)) {
    const std::string_view line = core::text::trim_white_space(raw);
    if (line.empty() || line.starts_with('#')) continue;
    if (first) {
      if (line != "[Desktop Entry]") return false;
      first = false;
      continue;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return false;
    if (!keys.insert(line.substr(0, equals)).second) return false;
    if (line.substr(0, equals) == "Exec") {
      exec = line.substr(equals + 1);
      continue;
    }
    bool listed = false;
    for (std::string_view legacy : legacy_lines)
      listed = listed || legacy == line;
    if (!listed) return false;
  }
  return !first && keys.contains("Type") && keys.contains("Name") && exec &&
         exec_matches_launcher(*exec, launcher);
}

}  // namespace

UserConfigEnvironment current_user_config_environment() {
  return {env_value("XDG_CONFIG_HOME"), env_value("HOME")};
}

core::Result<fs::path> autostart_entry_path_for(const UserConfigEnvironment& env) {
  fs::path config;
  if (env.xdg_config_home)
    config = *env.xdg_config_home;
  else if (env.home)
    config = fs::path(*env.home) / ".config";
  else
    return core::fail(kNoConfigDir);
  return config / "autostart" / "vantrell.desktop";
}

core::Result<fs::path> autostart_entry_path() {
  return autostart_entry_path_for(current_user_config_environment());
}

fs::path launcher_path_for(const fs::path& running_program) {
  if (running_program.stem() == "vnl") {
    const fs::path sibling = running_program.parent_path() / "vantrell";
    std::error_code ec;
    if (fs::is_regular_file(sibling, ec)) return sibling;
  }
  return running_program;
}

core::Result<fs::path> current_launcher_path() {
  std::error_code ec;
  const fs::path running = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(core::Error::from_error_code(ec));
  return launcher_path_for(running);
}

std::string quote_desktop_exec(const fs::path& launcher) {
  std::string text = utf8_lossy(launcher.native());
  text = replace_all(std::move(text), "\\", "\\\\");
  text = replace_all(std::move(text), "\"", "\\\"");
  text = replace_all(std::move(text), "`", "\\`");
  text = replace_all(std::move(text), "$", "\\$");
  text = replace_all(std::move(text), "%", "%%");
  return "\"" + text + "\"";
}

std::string autostart_desktop_entry(const fs::path& launcher) {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Vantrell\n"
         "Exec=" +
         quote_desktop_exec(launcher) +
         " --background\n"
         "Icon=vantrell\n"
         "StartupWMClass=vantrell\n"
         "Terminal=false\n";
}

std::string_view legacy_launcher_entry() {
  return kLegacyEntry;
}

core::Result<void> write_autostart_entry_at(const fs::path& entry, bool enabled,
                                            const fs::path& launcher) {
  std::error_code ec;
  if (!enabled) {
    // No entry (or none that can be seen): nothing to remove.
    if (struct stat st{}; ::stat(entry.c_str(), &st) != 0) return {};
    if (!fs::remove(entry, ec) && ec) return std::unexpected(core::Error::from_error_code(ec));
    return {};
  }
  if (!entry.has_parent_path() || !entry.has_filename()) return core::fail(kBadEntryPath);
  if (!fits_one_line(launcher)) return core::fail(kBadEntryPath);
  fs::create_directories(entry.parent_path(), ec);
  if (ec) return std::unexpected(core::Error::from_error_code(ec));
  return core::write_file_atomic(entry, autostart_desktop_entry(launcher));
}

core::Result<void> write_autostart_entry(bool enabled) {
  auto entry = autostart_entry_path();
  if (!entry) return std::unexpected(entry.error());
  if (!enabled) return write_autostart_entry_at(*entry, false, {});
  auto launcher = current_launcher_path();
  if (!launcher) return std::unexpected(launcher.error());
  return write_autostart_entry_at(*entry, true, *launcher);
}

core::Result<bool> autostart_enabled() {
  auto entry = autostart_entry_path();
  if (!entry) return std::unexpected(entry.error());
  struct stat st {};
  return ::stat(entry->c_str(), &st) == 0;
}

core::Result<AutostartEntryFile> read_autostart_entry(const fs::path& path) {
  core::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(core::Error::from_errno(errno));
  AutostartEntryFile file{};
  if (::fstat(fd.get(), &file.metadata) != 0)
    return std::unexpected(core::Error::from_errno(errno));
  if (!S_ISREG(file.metadata.st_mode) ||
      static_cast<std::uint64_t>(file.metadata.st_size) > kAutostartEntryLimit)
    return core::fail(kEntryInvalid);
  std::string bytes(kAutostartEntryLimit + 1, '\0');
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(core::Error::from_errno(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got > kAutostartEntryLimit) return core::fail(kEntryTooLarge);
  bytes.resize(got);
  if (!core::codec::is_valid_utf8(bytes)) return core::fail("stream did not contain valid UTF-8");
  file.text = std::move(bytes);
  return file;
}

bool exec_matches_launcher(std::string_view value, const fs::path& launcher) {
  if (value == quote_desktop_exec(launcher)) return true;
  std::string_view text = value;
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    text = text.substr(1, text.size() - 2);
  for (std::size_t i = 0; i < text.size();) {
    const char32_t c = next_char(text, i);
    if (is_white_space(c)) return false;
    if (c < 0x80 && std::string_view("\"'\\`$%><~|&;*?#()").find(static_cast<char>(c)) !=
                        std::string_view::npos)
      return false;
  }
  if (!text.starts_with('/')) return false;
  const fs::path candidate{std::string(text)};
  if (candidate == launcher) return true;
  std::error_code ec;
  const fs::path a = fs::canonical(candidate, ec);
  if (ec) return false;
  const fs::path b = fs::canonical(launcher, ec);
  if (ec) return false;
  return a == b && fs::is_regular_file(b, ec);
}

void upgrade_legacy_autostart_entry_at(const fs::path& entry, const fs::path& launcher) {
  std::error_code ec;
  if (!fs::exists(entry, ec) || ec) return;
  const auto own = fs::symlink_status(entry, ec);
  if (ec) return;
  fs::path source = entry;
  if (fs::is_symlink(own)) {
    source = fs::canonical(entry, ec);
    if (ec) return;
  }
  auto file = read_autostart_entry(source);
  if (!file) return;
  if (!fits_one_line(launcher)) return;
  const std::string current = autostart_desktop_entry(launcher);
  if (file->text == replace_all(current, " --background\n", "\n") ||
      is_legacy_launcher_entry(file->text, launcher))
    (void)core::write_file_atomic(entry, current);
}

void upgrade_legacy_autostart_entry() {
  auto entry = autostart_entry_path();
  if (!entry) return;
  auto launcher = current_launcher_path();
  if (!launcher) return;
  upgrade_legacy_autostart_entry_at(*entry, *launcher);
}

}  // namespace vantrell::runtime
