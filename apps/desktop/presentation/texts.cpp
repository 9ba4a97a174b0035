#include "desktop/presentation/texts.hpp"

#include <fmt/format.h>

#include <array>
#include <utility>

#include "client-core/i18n/catalogue.hpp"
#include "desktop/application/application.hpp"
#include "desktop/application/labels.hpp"
#include "desktop/application/notices.hpp"

namespace vantrell::desktop {

namespace {

constexpr std::string_view kColon = "：";

bool chinese(core::Language language) {
  return core::uses_chinese(language);
}

// The text between `prefix` and `suffix` when `text` is exactly that.
std::optional<std::string_view> between(std::string_view text, std::string_view prefix,
                                        std::string_view suffix) {
  if (text.size() < prefix.size() + suffix.size() || !text.starts_with(prefix) ||
      !text.ends_with(suffix))
    return std::nullopt;
  return text.substr(prefix.size(), text.size() - prefix.size() - suffix.size());
}

struct ExactText {
  std::string_view chinese;
  std::string_view english;
};

constexpr std::array<ExactText, 18> kExactNotices{{
    {"配置不存在", "Configuration not found"},
    {"界面进程已退出", "The window process exited"},
    {"检测报告格式无效", "Invalid check report"},
    {"没有可用的界面窗口", "No window is available"},
    {"请输入要排除的域名", "Enter a domain to exclude"},
    {"浏览器采样格式无效", "Invalid browser sample"},
    {"端口必须为 1–65535 的整数", "Port must be an integer from 1 to 65535"},
    {"剪贴板不是有效的检测 JSON", "Clipboard does not contain valid check JSON"},
    {"请先开启 DNS 覆盖，再启用 Fake-IP", "Enable DNS override before enabling Fake-IP"},
    {"请导入浏览器采样或 Code 终端报告", "Import a browser sample or Code terminal report"},
    {"内核已退出，请查看日志或重试启动。",
     "The core exited; check the logs or try starting it again."},
    {"请输入 0–1440 分钟，0 表示关闭定时测速",
     "Enter 0–1440 minutes; 0 disables scheduled speed tests"},
    {"请输入 0–10080 分钟，0 表示关闭自动检查更新",
     "Enter 0–10080 minutes; 0 disables automatic update checks"},
    {"请输入 0–10080 分钟，0 表示关闭订阅自动更新",
     "Enter 0–10080 minutes; 0 disables automatic subscription updates"},
    {"剪贴板为空或内容超过 64 KiB；请复制采样 JSON。",
     "Clipboard is empty or exceeds 64 KiB; copy the sampling JSON."},
    {"界面与后台版本不一致，请重新安装完整客户端。",
     "The window and background service versions do not match. Reinstall the full client."},
    {"已打开系统通知设置，请允许 Vantrell 发送通知。",
     "Notification settings opened; allow Vantrell to send notifications."},
    {"该订阅已被另一客户端删除，未保存的规则草稿仍保留在当前页面。",
     "Another client deleted this subscription. The unsaved rule draft remains on this page."},
}};

// How the tail after a known head is put into English.
enum class Tail : std::uint8_t { unchanged, window_error, catalogue, notification };

struct HeadText {
  std::string_view chinese;
  std::string_view english;
  Tail tail;
};

constexpr std::array<HeadText, 16> kHeads{{
    {"退出失败", "Exit failed", Tail::unchanged},
    {"界面错误", "Window error", Tail::window_error},
    {"初始化失败", "Initialization failed", Tail::catalogue},
    {"诊断已导出", "Diagnostics exported", Tail::unchanged},
    {"报告已导出", "Report exported", Tail::unchanged},
    {"系统通知失败", "System notification failed", Tail::notification},
    {"节点复测失败", "Node recheck failed", Tail::unchanged},
    {"无法保存窗口状态", "Could not save window state", Tail::catalogue},
    {"通知权限检查失败", "Notification permission check failed", Tail::notification},
    {"通知设置打开失败", "Could not open notification settings", Tail::notification},
    {"无法打开 Release 页面", "Could not open the release page", Tail::unchanged},
    {"诊断采集或导出失败", "Failed to collect or export diagnostics", Tail::unchanged},
    {"无法自动打开浏览器", "Could not open the browser", Tail::unchanged},
    {"读取上次安装结果失败", "Could not read the previous installation result", Tail::unchanged},
    {"无法打开问题反馈页面", "Failed to open the issue page", Tail::unchanged},
    {"界面启动失败，可从托盘重试", "Could not launch the window. Retry from the tray",
     Tail::unchanged},
}};

constexpr std::string_view kAcknowledgeHead = "无法保存安装失败确认";
constexpr std::string_view kAcknowledgeRetry = "；请稍后重试关闭提示。";

std::string english_tail(Tail tail, std::string_view text) {
  switch (tail) {
    case Tail::unchanged:
      return std::string(text);
    case Tail::window_error:
      return window_error_text(text);
    case Tail::catalogue:
      return core::localize_message(text, core::Language::english);
    case Tail::notification:
      return notification_failure_text(text, core::Language::english);
  }
  return std::string(text);
}

// Rule 7: a known head before the first full-width colon.
std::optional<std::string> english_head_message(std::string_view message) {
  const auto colon = message.find(kColon);
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view head = message.substr(0, colon);
  std::string_view tail = message.substr(colon + kColon.size());
  if (head == kAcknowledgeHead) {
    if (tail.ends_with(kAcknowledgeRetry)) tail.remove_suffix(kAcknowledgeRetry.size());
    return fmt::format(
        "Could not acknowledge the installation failure: {}. Try closing this notice again later.",
        tail);
  }
  for (const HeadText& known : kHeads) {
    if (known.chinese == head)
      return fmt::format("{}: {}", known.english, english_tail(known.tail, tail));
  }
  return std::nullopt;
}

// The text that follows in the notice: `part` after a blank line, or alone.
void append_part(std::string& text, std::string_view part) {
  if (!text.empty()) text += "\n\n";
  text += part;
}

}  // namespace

std::optional<LatencyTestResult> notice_latency_result(const Application& app) {
  if (!app.notice_action || !app.notice_action->is_object()) return std::nullopt;
  const core::JsonValue& action = *app.notice_action;
  const core::JsonValue* count = action.find("count");
  if (count == nullptr || !count->is_unsigned()) return std::nullopt;
  LatencyTestResult result{.unreachable = count->as_unsigned()};
  if (const core::JsonValue* group = action.find("group"); group != nullptr && group->is_string())
    result.group = group->as_string();
  if (const core::JsonValue* protection = action.find("protection");
      protection != nullptr && protection->is_bool())
    result.protection = protection->as_bool();
  return result;
}

std::string current_notice_text(const Application& app, core::Language language) {
  if (!app.notice_visible) return {};
  std::string text;
  if (app.notice_installer_failure) {
    text = update_failure_text(app.notice_text, language);
  } else if (const auto latency = notice_latency_result(app)) {
    text = latency_test_notice_text(*latency, language);
  } else {
    text = host_notice_text(app.notice_text, app.notice_error, language);
  }
  for (const std::string& extra : app.notice_followups)
    append_part(text, host_notice_text(extra, true, language));
  // A notice of a kind of its own reports a failed clipboard copy.
  if (app.notice_kind != 0) append_part(text, clipboard_notice(true, language));
  return text;
}

std::string host_notice_text(std::string_view message, bool catalogue, core::Language language) {
  constexpr std::string_view kMenuBar = "菜单栏图标不可用：";
  constexpr std::string_view kUpdateCheck = "检查更新失败：";
  if (message.starts_with(kMenuBar)) {
    const std::string rest = core::localize_message(message.substr(kMenuBar.size()), language);
    return chinese(language) ? fmt::format("菜单栏图标不可用：{}", rest)
                             : fmt::format("Menu bar icon unavailable: {}", rest);
  }
  if (message.starts_with(kUpdateCheck)) {
    auto [reason, complete] =
        update_check_failure_text(message.substr(kUpdateCheck.size()), language);
    if (complete) return std::move(reason);
    return chinese(language) ? fmt::format("检查更新失败：{}", reason)
                             : fmt::format("Update check failed: {}", reason);
  }
  if (chinese(language)) return std::string(message);
  if (const auto exit = between(message, "界面进程已退出（",
                                "），可从托盘或 Dock 重新打开；后台代理仍在运行。")) {
    return fmt::format(
        "The window process exited ({}). Reopen it from the tray or Dock; the background proxy "
        "is still running.",
        *exit);
  }
  if (const auto tray = between(message, "托盘不可用：", "；关闭窗口将退出。")) {
    const std::string_view reason =
        *tray == "当前桌面没有可用托盘宿主" ? "No system tray host is available" : *tray;
    return fmt::format("System tray unavailable: {}. Closing the window will exit the app.",
                       reason);
  }
  for (const ExactText& known : kExactNotices) {
    if (known.chinese == message) return std::string(known.english);
  }
  if (const auto label = english_label(message)) return std::string(*label);
  if (auto headed = english_head_message(message)) return std::move(*headed);
  return catalogue ? core::localize_message(message, language) : std::string(message);
}

std::string window_error_text(std::string_view text) {
  if (text == "重复的界面初始化消息") return "Duplicate window initialization message";
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kPrefixes{{
      {"界面操作数据过大：", "Window action data is too large"},
      {"无法显示窗口：", "Could not show the window"},
      {"无法唤醒窗口：", "Could not raise the window"},
  }};
  for (const auto& [prefix, english] : kPrefixes) {
    if (text.starts_with(prefix)) return fmt::format("{}: {}", english, text.substr(prefix.size()));
  }
  return std::string(text);
}

std::string update_failure_text(std::string_view message, core::Language language) {
  constexpr std::string_view kFailed = "更新失败：";
  if (chinese(language) || !message.starts_with(kFailed))
    return install_progress_text(message, language);
  const std::string_view rest = message.substr(kFailed.size());
  std::string reason;
  if (rest == "请先关闭 Claude 保护；保护期间锁定网络修改和更新") {
    reason = host_notice_text(rest, true, core::Language::english);
  } else if (rest == "客户端无法正常退出，请检查代理恢复或内核状态") {
    reason = "the client could not exit. Check proxy recovery and core status.";
  } else if (rest == "安装助手无法启动，请重试") {
    reason = "Could not start the installation helper; try again";
  } else {
    return install_progress_text(message, core::Language::english);
  }
  return fmt::format("Update failed: {}", reason);
}

std::string latency_test_notice_text(const LatencyTestResult& result, core::Language language) {
  if (chinese(language)) {
    return fmt::format(
        "{}：{} 个节点不可达。{}", result.group.value_or("本次定时测速"), result.unreachable,
        result.protection ? "请检查 Claude 保护线路。" : "请更换节点；更新失败后会自动尝试直连。");
  }
  return fmt::format("{}: {} nodes unreachable. {}",
                     result.group.value_or("Scheduled latency test"), result.unreachable,
                     result.protection
                         ? "Check the Claude protection route."
                         : "Choose another node; failed updates will retry using a direct "
                           "connection.");
}

std::string format_size(std::uint64_t bytes) {
  constexpr std::uint64_t kKiB = 1024;
  constexpr std::uint64_t kMiB = kKiB * 1024;
  constexpr std::uint64_t kGiB = kMiB * 1024;
  const auto value = static_cast<double>(bytes);
  if (bytes < kKiB) return fmt::format("{} B", bytes);
  if (bytes < kMiB) return fmt::format("{:.1f} KiB", value / static_cast<double>(kKiB));
  if (bytes >= kGiB) return fmt::format("{:.2f} GiB", value / static_cast<double>(kGiB));
  return fmt::format("{:.1f} MiB", value / static_cast<double>(kMiB));
}

std::uint64_t prompt_seconds_left(std::optional<std::chrono::steady_clock::time_point> deadline,
                                  std::chrono::steady_clock::time_point now) {
  if (!deadline || *deadline <= now) return 0;
  const auto left = *deadline - now;
  return static_cast<std::uint64_t>(std::chrono::ceil<std::chrono::seconds>(left).count());
}

std::uint64_t protection_confirm_seconds_left(
    std::optional<std::chrono::steady_clock::time_point> opened_at,
    std::chrono::steady_clock::time_point now) {
  constexpr auto kReadingWait = std::chrono::seconds(3);
  if (!opened_at) return 3;
  return prompt_seconds_left(*opened_at + kReadingWait, now);
}

std::string read_countdown_text(core::Language language, std::uint64_t seconds) {
  return chinese(language) ? fmt::format("请阅读（{} 秒）", seconds)
                           : fmt::format("Please read ({}s)", seconds);
}

std::vector<protocol::OverviewRow> to_overview_rows(const std::vector<OverviewItem>& items) {
  std::vector<protocol::OverviewRow> rows;
  rows.reserve(items.size());
  for (const OverviewItem& item : items) {
    rows.push_back(protocol::OverviewRow{.text_1 = std::string_view(item.text_1),
                                         .text_2 = std::string_view(item.text_2),
                                         .text_3 = std::string_view(item.text_3),
                                         .text_4 = std::string_view(item.text_4),
                                         .number_1 = item.number_1,
                                         .text_5 = std::string_view(item.text_6),
                                         .flag_1 = !item.text_6.empty(),
                                         .flag_2 = item.value != 0,
                                         .text_6 = std::string_view(item.text_5),
                                         .number_2 = item.number_2});
  }
  return rows;
}

std::string host_network_text(const Application& app, core::Language language) {
  const HostNetwork& network = app.host_network;
  if (network.inspection_running || !network.cached) return {};
  return presentation_sources(app).host_network_view(*network.cached, app.settings, language);
}

}  // namespace vantrell::desktop
