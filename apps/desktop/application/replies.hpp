#pragma once

// The "backend_reply" arm: the one place where the host's copies of the
// backend's state are replaced. It keeps the user's unsaved inputs,
// reconciles the page states with the new data, tells the user the outcome
// and starts what comes next (a due update check, the next waiting request,
// and a new Claude check after a network change under protection). It
// treats every reply alike, whatever request produced it.

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

inline constexpr std::string_view kCoreExitedText = "内核已退出，请查看日志或重试启动。";
inline constexpr std::string_view kProtectionUnconfirmedText =
    "暂时无法确认保护状态，正在等待重新验证";
inline constexpr std::string_view kGuardBlockTitle =
    "Claude 保护的后台监测与拦截记录，按服务域名匹配";
inline constexpr std::string_view kGuardReportHeading = "本机环境与实时保护";
inline constexpr std::string_view kRulesProfileDeletedText =
    "该订阅已被另一客户端删除，未保存的规则草稿仍保留在当前页面。";
// The pre-release installation warning's confirmation kind.
inline constexpr std::uint8_t kConfirmPrereleaseInstall = 38;

Task on_backend_reply(Application& app, BackendReply reply);

// An input that still shows the host's current value (trimmed, unsigned
// decimal with an optional leading "+") takes the new value; any other text
// is the user's and stays.
void refresh_input(std::string& input, std::uint64_t current, std::uint64_t next,
                   std::uint64_t max);

}  // namespace vantrell::desktop
