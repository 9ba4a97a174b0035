#include "client-core/i18n/messages.hpp"

#include <fmt/format.h>

namespace vantrell::core {

namespace {
bool zh(Language language) {
  return uses_chinese(language);
}
}  // namespace

std::string msg_http_status_note(Language, std::uint16_t code, std::string_view note) {
  return fmt::format("HTTP {} · {}", code, note);
}

std::string msg_expires(Language l, std::string_view date) {
  return zh(l) ? fmt::format("到期 {}", date) : fmt::format("Expires {}", date);
}

std::string msg_labelled_detail(Language l, std::string_view label, std::string_view detail) {
  return zh(l) ? fmt::format("{}：{}", label, detail) : fmt::format("{}: {}", label, detail);
}

std::string msg_core_egress_ip(Language l, std::string_view family, std::uint16_t code) {
  return zh(l) ? fmt::format("内核访问 Cloudflare 的出口 IP · {} · HTTP {}", family, code)
               : fmt::format("Core egress IP observed by Cloudflare · {} · HTTP {}", family, code);
}

std::string msg_same_domain_probe_exit(Language l, std::string_view text, std::string_view probe,
                                       std::string_view exit) {
  return zh(l) ? fmt::format("{}\n同域探针出口（{}）：{}", text, probe, exit)
               : fmt::format("{}\nSame-domain probe exit ({}): {}", text, probe, exit);
}

std::string msg_tun_session_timeout(Language l, std::string_view status) {
  return zh(l) ? fmt::format(
                     "TUN 会话准备失败：准备内核或通信接口超时；子进程状态：{}；请保留网络助手日志",
                     status)
               : fmt::format(
                     "Timed out starting the TUN core or socket. Process status: {}. Keep the "
                     "network helper logs.",
                     status);
}

std::string msg_http_reachable(Language l, std::uint16_t code) {
  return zh(l) ? fmt::format("HTTP {} · 可达", code) : fmt::format("HTTP {} · Reachable", code);
}

std::string msg_used(Language l, std::string_view amount) {
  return zh(l) ? fmt::format("已用 {}", amount) : fmt::format("Used {}", amount);
}

std::string msg_advice(Language l, std::string_view text) {
  return zh(l) ? fmt::format("建议：{}", text) : fmt::format("Advice: {}", text);
}

std::string msg_details(Language l, std::string_view text) {
  return zh(l) ? fmt::format("说明：{}", text) : fmt::format("Details: {}", text);
}

std::string msg_reachable_count(Language l, std::uint64_t reached, std::uint64_t total) {
  return zh(l) ? fmt::format("可访问 {} / {}", reached, total)
               : fmt::format("Reachable {} / {}", reached, total);
}

std::string msg_total(Language l, std::string_view amount) {
  return zh(l) ? fmt::format("总量 {}", amount) : fmt::format("Total {}", amount);
}

std::string msg_labelled_text(Language l, std::string_view label, std::string_view text) {
  return zh(l) ? fmt::format("{}：{}", label, text) : fmt::format("{}: {}", label, text);
}

std::string msg_geo_release_missing(Language l, std::string_view file) {
  return zh(l) ? fmt::format("Geo 发布缺少 {}", file)
               : fmt::format("The Geo release is missing {}", file);
}

std::string msg_native_region_result(Language l, std::string_view text) {
  return zh(l) ? fmt::format("原生地区检测结果：{}", text)
               : fmt::format("Native region check result: {}", text);
}

std::string msg_upload(Language l, std::string_view amount) {
  return zh(l) ? fmt::format("上传 {}", amount) : fmt::format("Upload {}", amount);
}

std::string msg_update_check_failed_attempts(Language l, std::uint64_t n) {
  return zh(l) ? fmt::format("检查更新失败（已尝试 {} 次）", n)
               : fmt::format("Update check failed after {} attempts", n);
}

std::string msg_tun_helper_not_ready(Language l, std::string_view reason) {
  return zh(l)
             ? fmt::format("TUN 授权助手未就绪：{}；请检查安装包与系统日志", reason)
             : fmt::format("The TUN helper is not ready. {}. Check the installer and system logs.",
                           reason);
}

std::string msg_check_status(Language l, std::string_view status, std::uint64_t ms) {
  return zh(l) ? fmt::format("检查状态 · {} · {} ms", status, ms)
               : fmt::format("Status · {} · {} ms", status, ms);
}

std::string msg_target(Language l, std::string_view target) {
  return zh(l) ? fmt::format("目标 · {}", target) : fmt::format("Target · {}", target);
}

std::string msg_github_http(Language l, std::uint16_t code) {
  return zh(l) ? fmt::format("GitHub 返回 HTTP {}", code)
               : fmt::format("GitHub returned HTTP {}", code);
}

std::string msg_prefixed(Language l, std::string_view prefix, std::string_view text) {
  return zh(l) ? fmt::format("{}{}", prefix, text) : fmt::format("{}: {}", prefix, text);
}

std::string msg_download(Language l, std::string_view amount) {
  return zh(l) ? fmt::format("下载 {}", amount) : fmt::format("Download {}", amount);
}

std::string msg_update_check_timed_out_attempts(Language l, std::uint64_t n) {
  return zh(l) ? fmt::format("检查更新超时（已尝试 {} 次）", n)
               : fmt::format("Update check timed out after {} attempts", n);
}

std::string msg_updated(Language l, std::string_view time) {
  return zh(l) ? fmt::format("更新 {}", time) : fmt::format("Updated {}", time);
}

std::string msg_tried_proxies_and_direct(Language l, std::string_view text) {
  return zh(l) ? fmt::format("{}（已尝试可用代理和直连）", text)
               : fmt::format("{} (tried available proxies and direct connections)", text);
}

std::string msg_direct_with_detail(Language l, std::string_view name, std::string_view detail) {
  return zh(l) ? fmt::format("{} · 直连 ({})", name, detail)
               : fmt::format("{} · Direct ({})", name, detail);
}

std::string msg_prerelease_list_failed(Language l, std::string_view reason) {
  return zh(l) ? fmt::format("暂时无法获取预发布版本列表：{}", reason)
               : fmt::format("Could not get the pre-release list: {}", reason);
}

std::string msg_tun_session_not_ready(Language l, std::string_view status) {
  return zh(l)
             ? fmt::format(
                   "TUN 会话准备失败：子进程未返回有效就绪回执；子进程状态：{}；请保留网络助手日志",
                   status)
             : fmt::format(
                   "The TUN process did not report readiness. Process status: {}. Keep the "
                   "network helper logs.",
                   status);
}

std::string msg_stable_available(Language l, std::string_view version) {
  return zh(l) ? fmt::format("可返回正式版 {}", version)
               : fmt::format("Stable release available: {}", version);
}

std::string msg_dot_joined(Language, std::string_view first, std::string_view second) {
  return fmt::format("{} · {}", first, second);
}

std::string msg_prerelease_available(Language l, std::string_view version) {
  return zh(l) ? fmt::format("发现预发布版 {}", version)
               : fmt::format("Pre-release available: {}", version);
}

std::string msg_update_available(Language l, std::string_view version) {
  return zh(l) ? fmt::format("发现新版本 {}", version)
               : fmt::format("Update available: {}", version);
}

std::string same_domain_exit_line(Language l, std::string_view text) {
  return zh(l) ? fmt::format("同域出口：{}", text) : fmt::format("Same-domain exit: {}", text);
}

}  // namespace vantrell::core
