#pragma once

// The system proxy mode: the desktop's own proxy settings pointed at the
// core's local mixed port, and put back exactly when the mode ends, when the
// program stops, or at the next start after a crash. What makes it
// reversible is the restore record `system-proxy.json`: the desktop's values
// before (`original`) and the values the program wrote (`owned`). It is
// written before the desktop is touched and removed only once the desktop
// holds the user's settings again.
//
// Everything blocks; the engine reaches it through desktop_system_proxy,
// which runs each operation on the proxy settings' GLib thread.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/download/routes.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/platform.hpp"
#include "client-runtime/platform/desktop_proxy.hpp"

namespace vantrell::runtime {

struct ProxyRestoreRecord {
  ProxySettings original;  // the desktop's values just before the change
  ProxySettings owned;     // the values the program wrote
  friend bool operator==(const ProxyRestoreRecord&, const ProxyRestoreRecord&) = default;
};

// The record's file form: pretty JSON, two spaces per level, no final line
// feed; values null, {"Text": "..."} or {"Number": n}.
std::string write_proxy_restore_record(const ProxyRestoreRecord& record);
// Any JSON layout; the error names what is wrong.
core::Result<ProxyRestoreRecord> read_proxy_restore_record(std::string_view text);

// The nine GNOME values and the seven KDE values for mixed port `port`.
ProxySettings gnome_proxy_values(std::uint16_t port);
ProxySettings kde_proxy_values(std::uint16_t port);

// The keys whose presence is checked but whose values are never compared:
// the user may edit the exceptions while the proxy is on.
bool is_proxy_bypass_key(std::string_view key);

// Whether the desktop (`current`) still shows what the program wrote
// (`owned`). A record of seven GNOME values (without SOCKS) matches a desktop
// that shows them and any SOCKS values.
bool proxy_settings_match(const ProxySettings& current, const ProxySettings& owned);

// Nothing, or the refusal on COSMIC ("COSMIC 桌面暂不支持系统代理，请使用 TUN 或在应用中
// 配置代理") for a desktop list (XDG_CURRENT_DESKTOP).
core::Result<void> system_proxy_supported(const std::optional<std::string>& desktop_list);
core::Result<void> system_proxy_supported(ProxyDesktop& desktop);

// Records the desktop's settings in `record` and points the desktop at
// 127.0.0.1:`port`. Errors: "代理端口无效",
// "存在未恢复的系统代理，请先关闭系统代理或重新启动客户端", the COSMIC refusal,
// "系统代理启用失败，已尝试恢复原设置" (record removed when the original values went back),
// "系统代理设置未生效，恢复记录已保留", and the desktop's own failures.
core::Result<void> enable_system_proxy(ProxyDesktop& desktop, const std::filesystem::path& record,
                                       std::uint16_t port);

// Puts the recorded values back on every key that still shows the
// program's value and removes the record; whether anything was written. A
// key the user changed keeps the user's value. "代理恢复记录损坏" over the
// parser's error for a broken record, which stays.
core::Result<bool> restore_system_proxy(ProxyDesktop& desktop, const std::filesystem::path& record);

// Whether a record exists and the desktop still shows its owned values.
core::Result<bool> system_proxy_active(ProxyDesktop& desktop, const std::filesystem::path& record);

// The engine's system proxy on this desktop: every operation runs on the
// proxy settings' GLib thread (blocking the caller, which is the blocking
// pool).
std::shared_ptr<SystemProxyPlatform> desktop_system_proxy(
    std::shared_ptr<ProxyDesktop> desktop = system_proxy_desktop());

// The downloads' system proxy route: desktop_proxy_url on the proxy
// settings' GLib thread. Blocking.
core::SystemProxyLookup desktop_proxy_lookup(
    std::shared_ptr<ProxyDesktop> desktop = system_proxy_desktop());

}  // namespace vantrell::runtime
