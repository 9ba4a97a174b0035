#include "desktop/presentation/log_lines.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "client-core/i18n/catalogue.hpp"
#include "client-core/text/unicode.hpp"
#include "desktop/presentation/search.hpp"

namespace vantrell::desktop {

namespace {

constexpr std::string_view kClientMarker = "[客户端] ";
constexpr std::string_view kCoreMarker = "[内核] ";

constexpr std::array<std::pair<std::string_view, std::string_view>, 20> kClientMessages{{
    {"内核已停止", "Core stopped"},
    {"配置已导入/更新", "Configuration imported or updated"},
    {"订阅附加规则已保存并应用", "Additional subscription rules saved and applied"},
    {"mihomo 已启动，控制接口可用", "mihomo started; control interface is available"},
    {"正在手动刷新内核出站与 DNS", "Refreshing core routes and DNS"},
    {"已恢复上次运行遗留的系统代理", "Restored system proxy settings from the previous run"},
    {"已自动分配可用的内核控制端口", "Assigned an available core control port"},
    {"全部 Geo 数据更新完成并通过校验", "All Geo data updated and verified"},
    {"规则已校验并保存；原始订阅文件保留",
     "Rules validated and saved; original subscription retained"},
    {"手动网络刷新完成；目标服务是否可用仍需检查",
     "Manual network refresh complete. Target service availability still needs to be checked."},
    {"已授权并重启 mihomo，桌面界面保持普通用户运行",
     "mihomo authorized and restarted; the desktop remains a regular user process"},
    {"Claude 保护已关闭，原代理模式、DNS 与规则已恢复",
     "Claude protection disabled; previous proxy mode, DNS and rules restored"},
    {"开始下载全部 Geo 数据，下载期间继续使用原数据",
     "Downloading Geo data; existing data remains in use"},
    {"继续使用上次运行的系统代理，保留原设置恢复记录",
     "Continuing the previous system proxy; original settings remain available for recovery"},
    {"网络已恢复或默认路由已变化，正在刷新内核出站与 DNS",
     "Network recovered or default route changed; refreshing core routes and DNS"},
    {"Windows 网络服务已接管内核，桌面界面保持普通用户运行",
     "Windows network service took over the core; the desktop remains a regular user process"},
    {"TUN 未配置 IPv6 地址（tun_ipv6_not_configured）；IPv6 接管尚未建立",
     "TUN has no IPv6 address (tun_ipv6_not_configured); IPv6 routing is not active"},
    {"Claude 保护期间网络发生变化，已暂停自动刷新内核出站与 DNS",
     "Network changed during Claude protection; automatic core route and DNS refresh paused"},
    {"Claude 保护已启用：TUN、模式与节点锁定、代理 DoH；原设置恢复记录已保存",
     "Claude protection enabled; TUN, mode and node locked; proxy DoH active; original settings "
     "saved"},
    {"网络刷新完成，已刷新出站与 DNS 并清理旧连接；目标服务是否可用仍需检查",
     "Network refresh complete; core routes and DNS refreshed, old connections closed. Target "
     "service availability still needs to be checked."},
}};

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kClientPrefixes{{
    {"代理恢复失败：", "Proxy recovery failed: "},
    {"操作失败：", "Operation failed: "},
    {"全部节点经两个独立目标复测仍不可达；",
     "All nodes remain unreachable after two independent checks; "},
}};

bool equals_ascii_lower(std::string_view text, std::string_view lower) {
  return core::text::equals_ignore_ascii_case(text, lower);
}

// A port as written: digits with one optional leading "+", at most 65535.
bool is_port_text(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  unsigned value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc{} && end == text.data() + text.size() && value <= 65535;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::uint8_t logfmt_level(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i]))
      ++i;
    std::size_t end = i;
    while (end < text.size() && !is_space(text[end]))
      ++end;
    const std::string_view word = text.substr(i, end - i);
    i = end;
    if (word.empty()) continue;
    if (word.starts_with("msg=")) return kLogInfo;
    if (word.starts_with("level=")) {
      std::string_view value = word.substr(6);
      while (value.starts_with('"'))
        value.remove_prefix(1);
      while (value.ends_with('"'))
        value.remove_suffix(1);
      if (const auto level = parse_log_level(value)) return *level;
    }
  }
  return kLogInfo;
}

}  // namespace

std::string_view log_level_name(std::uint8_t level) {
  static constexpr std::array<std::string_view, 5> kNames{"TRACE", "DEBUG", "INFO", "WARN",
                                                          "ERROR"};
  return level < kNames.size() ? kNames[level] : "INFO";
}

std::optional<std::uint8_t> parse_log_level(std::string_view name) {
  static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 8> kLevels{{
      {"trace", 0},
      {"debug", 1},
      {"info", 2},
      {"warn", 3},
      {"warning", 3},
      {"error", 4},
      {"fatal", 4},
      {"panic", 4},
  }};
  for (const auto& [text, level] : kLevels) {
    if (equals_ascii_lower(name, text)) return level;
  }
  return std::nullopt;
}

std::uint8_t log_line_level(std::string_view line) {
  if (line.starts_with("[客户端] 操作失败：")) return kLogError;
  std::string_view text = line;
  if (text.starts_with(kCoreMarker)) text.remove_prefix(kCoreMarker.size());
  if (text.starts_with('[')) {
    const auto close = text.find(']', 1);
    if (close != std::string_view::npos)
      return parse_log_level(text.substr(1, close - 1)).value_or(kLogInfo);
  }
  if (text.starts_with("time=") || text.starts_with("level=")) return logfmt_level(text);
  return kLogInfo;
}

std::optional<std::string> translate_client_notice(std::string_view line, core::Language language) {
  if (core::uses_chinese(language) || !line.starts_with(kClientMarker)) return std::nullopt;
  const std::string_view rest = line.substr(kClientMarker.size());
  for (const auto& [chinese, english] : kClientMessages) {
    if (rest == chinese) return fmt::format("[Client] {}", english);
  }
  constexpr std::string_view kPortHead = "等待端口 ";
  constexpr std::string_view kPortTail = " 的退出交接或连接状态释放";
  if (rest.size() > kPortHead.size() + kPortTail.size() && rest.starts_with(kPortHead) &&
      rest.ends_with(kPortTail)) {
    const std::string_view port =
        rest.substr(kPortHead.size(), rest.size() - kPortHead.size() - kPortTail.size());
    if (is_port_text(port)) return fmt::format("[Client] Waiting for port {} to be released", port);
  }
  constexpr std::string_view kRestored = "已恢复 Claude 保护；原状态恢复记录保留，使用节点 ";
  if (rest.starts_with(kRestored)) {
    return fmt::format("[Client] Claude protection restored; original settings retained; node {}",
                       rest.substr(kRestored.size()));
  }
  for (const auto& [chinese, english] : kClientPrefixes) {
    if (rest.starts_with(chinese)) {
      return fmt::format(
          "[Client] {}{}", english,
          core::localize_message(rest.substr(chinese.size()), core::Language::english));
    }
  }
  constexpr std::string_view kExitHead = "内核意外退出：";
  constexpr std::string_view kExitTail = "，已尝试恢复系统代理";
  if (rest.size() >= kExitHead.size() + kExitTail.size() && rest.starts_with(kExitHead) &&
      rest.ends_with(kExitTail)) {
    return fmt::format(
        "[Client] Core exited unexpectedly: {}; system proxy recovery attempted",
        rest.substr(kExitHead.size(), rest.size() - kExitHead.size() - kExitTail.size()));
  }
  std::string english = core::localize_message(rest, core::Language::english);
  if (english == rest) return std::nullopt;
  return fmt::format("[Client] {}", english);
}

std::string client_notice_text(std::string_view line, core::Language language) {
  if (auto translated = translate_client_notice(line, language)) return std::move(*translated);
  return std::string(line);
}

std::vector<LogEntry> log_entries(const std::vector<std::string>& lines, std::uint8_t level_filter,
                                  core::Language language, std::string_view query) {
  std::vector<LogEntry> entries;
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    const std::uint8_t level = log_line_level(*line);
    if (level_filter != 255 && level_filter != level) continue;
    LogEntry entry{
        .raw = &*line, .translated = translate_client_notice(*line, language), .level = level};
    if (!text_matches(*line, query) &&
        !(entry.translated && text_matches(*entry.translated, query)))
      continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

protocol::EntryRow log_row(const LogEntry& entry) {
  const bool differs = entry.translated && *entry.translated != *entry.raw;
  return protocol::EntryRow{
      .label = protocol::SharedString(log_level_name(entry.level)),
      .value = protocol::SharedString(entry.display()),
      .detail = differs ? protocol::SharedString(*entry.raw) : protocol::SharedString(),
      .tone = entry.level == kLogWarn    ? 2
              : entry.level == kLogError ? 3
                                         : 4};
}

}  // namespace vantrell::desktop
