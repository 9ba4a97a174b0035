#include "client-core/i18n/messages.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace vantrell::core {
namespace {

struct Case {
  const char* name;
  std::function<std::string(Language)> format;
  std::string chinese;
  std::string english;
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class MessageFormatter : public testing::TestWithParam<Case> {};

TEST_P(MessageFormatter, ChineseTemplate) {
  EXPECT_EQ(GetParam().format(Language::chinese), GetParam().chinese);
}

TEST_P(MessageFormatter, EnglishTemplate) {
  EXPECT_EQ(GetParam().format(Language::english), GetParam().english);
}

using L = Language;

INSTANTIATE_TEST_SUITE_P(
    Templates, MessageFormatter,
    testing::Values(
        Case{"http_status_note", [](L l) { return msg_http_status_note(l, 451, "说明"); },
             "HTTP 451 · 说明", "HTTP 451 · 说明"},
        Case{"expires", [](L l) { return msg_expires(l, "2100-01-01"); }, "到期 2100-01-01",
             "Expires 2100-01-01"},
        Case{"labelled_detail", [](L l) { return msg_labelled_detail(l, "直连", "失败"); },
             "直连：失败", "直连: 失败"},
        Case{"core_egress_ip", [](L l) { return msg_core_egress_ip(l, "IPv6", 200); },
             "内核访问 Cloudflare 的出口 IP · IPv6 · HTTP 200",
             "Core egress IP observed by Cloudflare · IPv6 · HTTP 200"},
        Case{"same_domain_probe_exit",
             [](L l) { return msg_same_domain_probe_exit(l, "正文", "api", "1.2.3.4"); },
             "正文\n同域探针出口（api）：1.2.3.4", "正文\nSame-domain probe exit (api): 1.2.3.4"},
        Case{"tun_session_timeout", [](L l) { return msg_tun_session_timeout(l, "退出 1"); },
             "TUN 会话准备失败：准备内核或通信接口超时；子进程状态：退出 1；请保留网络助手日志",
             "Timed out starting the TUN core or socket. Process status: 退出 1. Keep the network "
             "helper logs."},
        Case{"http_reachable", [](L l) { return msg_http_reachable(l, 204); }, "HTTP 204 · 可达",
             "HTTP 204 · Reachable"},
        Case{"used", [](L l) { return msg_used(l, "2/10 GiB"); }, "已用 2/10 GiB", "Used 2/10 GiB"},
        Case{"advice", [](L l) { return msg_advice(l, "重试"); }, "建议：重试", "Advice: 重试"},
        Case{"details", [](L l) { return msg_details(l, "x"); }, "说明：x", "Details: x"},
        Case{"reachable_count",
             [](L l) { return msg_reachable_count(l, 3, 18446744073709551615u); },
             "可访问 3 / 18446744073709551615", "Reachable 3 / 18446744073709551615"},
        Case{"total", [](L l) { return msg_total(l, "1 GiB"); }, "总量 1 GiB", "Total 1 GiB"},
        Case{"labelled_text", [](L l) { return msg_labelled_text(l, "A", "B"); }, "A：B", "A: B"},
        Case{"geo_release_missing", [](L l) { return msg_geo_release_missing(l, "ASN.mmdb"); },
             "Geo 发布缺少 ASN.mmdb", "The Geo release is missing ASN.mmdb"},
        Case{"native_region_result", [](L l) { return msg_native_region_result(l, "JP"); },
             "原生地区检测结果：JP", "Native region check result: JP"},
        Case{"upload", [](L l) { return msg_upload(l, "1 KiB"); }, "上传 1 KiB", "Upload 1 KiB"},
        Case{"update_check_failed_attempts",
             [](L l) { return msg_update_check_failed_attempts(l, 3); },
             "检查更新失败（已尝试 3 次）", "Update check failed after 3 attempts"},
        Case{"tun_helper_not_ready", [](L l) { return msg_tun_helper_not_ready(l, "缺少文件"); },
             "TUN 授权助手未就绪：缺少文件；请检查安装包与系统日志",
             "The TUN helper is not ready. 缺少文件. Check the installer and system logs."},
        Case{"check_status", [](L l) { return msg_check_status(l, "正常", 120); },
             "检查状态 · 正常 · 120 ms", "Status · 正常 · 120 ms"},
        Case{"target", [](L l) { return msg_target(l, "claude.ai"); }, "目标 · claude.ai",
             "Target · claude.ai"},
        Case{"github_http", [](L l) { return msg_github_http(l, 403); }, "GitHub 返回 HTTP 403",
             "GitHub returned HTTP 403"},
        Case{"prefixed", [](L l) { return msg_prefixed(l, "下载", "连接超时"); }, "下载连接超时",
             "下载: 连接超时"},
        Case{"download", [](L l) { return msg_download(l, "5 MiB"); }, "下载 5 MiB",
             "Download 5 MiB"},
        Case{"update_check_timed_out_attempts",
             [](L l) { return msg_update_check_timed_out_attempts(l, 2); },
             "检查更新超时（已尝试 2 次）", "Update check timed out after 2 attempts"},
        Case{"updated", [](L l) { return msg_updated(l, "01-02 03:04"); }, "更新 01-02 03:04",
             "Updated 01-02 03:04"},
        Case{"tried_proxies_and_direct",
             [](L l) { return msg_tried_proxies_and_direct(l, "全部失败"); },
             "全部失败（已尝试可用代理和直连）",
             "全部失败 (tried available proxies and direct connections)"},
        Case{"direct_with_detail", [](L l) { return msg_direct_with_detail(l, "节点", "超时"); },
             "节点 · 直连 (超时)", "节点 · Direct (超时)"},
        Case{"prerelease_list_failed", [](L l) { return msg_prerelease_list_failed(l, "限流"); },
             "暂时无法获取预发布版本列表：限流", "Could not get the pre-release list: 限流"},
        Case{"tun_session_not_ready", [](L l) { return msg_tun_session_not_ready(l, "x"); },
             "TUN 会话准备失败：子进程未返回有效就绪回执；子进程状态：x；请保留网络助手日志",
             "The TUN process did not report readiness. Process status: x. Keep the network "
             "helper logs."},
        Case{"stable_available", [](L l) { return msg_stable_available(l, "0.7.5"); },
             "可返回正式版 0.7.5", "Stable release available: 0.7.5"},
        Case{"dot_joined", [](L l) { return msg_dot_joined(l, "a", "b"); }, "a · b", "a · b"},
        Case{"prerelease_available", [](L l) { return msg_prerelease_available(l, "0.8.0-rc.1"); },
             "发现预发布版 0.8.0-rc.1", "Pre-release available: 0.8.0-rc.1"},
        Case{"update_available", [](L l) { return msg_update_available(l, "0.8.0"); },
             "发现新版本 0.8.0", "Update available: 0.8.0"},
        Case{"same_domain_exit_line", [](L l) { return same_domain_exit_line(l, "待检测"); },
             "同域出口：待检测", "Same-domain exit: 待检测"},
        // Values are inserted as given, braces included.
        Case{"values_are_not_templates", [](L l) { return msg_expires(l, "{date}"); },
             "到期 {date}", "Expires {date}"}),
    case_name);

}  // namespace
}  // namespace vantrell::core
