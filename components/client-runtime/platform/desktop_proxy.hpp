#pragma once

// The proxy settings that the Linux desktop itself keeps: on GNOME and every
// desktop that is not KDE the GSettings schemas org.gnome.system.proxy,
// .http, .https and .socks; on KDE the group "[Proxy Settings]" of
// kioslaverc, followed by the KIO reparse signal on the session bus. The
// system proxy switch (system_proxy.hpp) reads and writes them here, and the
// downloads ask which manual proxy the desktop has for a URL scheme.
//
// Everything blocks. The desktop is reached only through a ProxyDesktop, one
// primitive per call, so that a test can make any single step fail or stop
// there; the real one (system_proxy_desktop) uses GIO and the file system and
// must be used from the program's GLib thread for these settings
// (glib_thread.hpp).

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "client-core/error/error.hpp"

namespace vantrell::runtime {

// One desktop proxy value: Text (GVariant text form on GNOME, the raw value
// after "=" on KDE) or Number (only ever read from a record; never written
// to a desktop).
using ProxyValue = std::variant<std::string, std::int32_t>;
// Key to value, absent (not set) only on KDE; keys in byte order.
using ProxySettings = std::map<std::string, std::optional<ProxyValue>>;
// The key lines of KDE's "[Proxy Settings]" group, name to value.
using KdeProxySection = std::map<std::string, std::string>;

// What switching the desktop's proxy touches outside the program.
class ProxyDesktop {
 public:
  virtual ~ProxyDesktop() = default;
  // An environment variable; none when unset or not UTF-8.
  virtual std::optional<std::string> environment(const char* name) = 0;
  // One GSettings operation: "writable" answers "true" or "false", "get" the
  // value in GVariant text form, "set" stores `value` and answers "".
  virtual core::Result<std::string> gsettings_call(std::string_view operation,
                                                   std::string_view schema, std::string_view key,
                                                   std::optional<std::string_view> value) = 0;
  // Lets values stored through gsettings_call reach the settings backend.
  virtual void gsettings_sync() = 0;
  // KIO's reload signal on the session bus.
  virtual core::Result<void> notify_kio_reparse() = 0;
  // Whether the metadata of `path` can be read (links followed).
  virtual bool file_exists(const std::filesystem::path& path) = 0;
  // The whole file; none when it does not exist.
  virtual core::Result<std::optional<std::string>> read_file(const std::filesystem::path& path) = 0;
  // write_file_atomic.
  virtual core::Result<void> write_file(const std::filesystem::path& path,
                                        std::string_view bytes) = 0;
  virtual core::Result<void> remove_file(const std::filesystem::path& path) = 0;
};

// GIO, the process environment and the local file system.
std::shared_ptr<ProxyDesktop> system_proxy_desktop();

// The GIO primitives behind system_proxy_desktop. The failure texts are the
// desktop's own ("找不到 GNOME GSettings schemas", "当前桌面缺少代理设置
// schema：" + id, "无法连接 KDE 桌面 D-Bus 会话", ...).
core::Result<std::string> gsettings_call(std::string_view operation, std::string_view schema,
                                         std::string_view key,
                                         std::optional<std::string_view> value);
void gsettings_sync();
core::Result<void> notify_kio_reparse();

// Whether a colon-separated desktop list (XDG_CURRENT_DESKTOP) names
// `desktop`, ignoring ASCII case.
bool desktop_list_has(const std::optional<std::string>& list, std::string_view desktop);
bool is_kde_desktop(ProxyDesktop& desktop);

// The GNOME keys in the order they are read.
inline constexpr std::string_view kGnomeProxyKeys[] = {
    "org.gnome.system.proxy|mode",          "org.gnome.system.proxy.http|host",
    "org.gnome.system.proxy.http|port",     "org.gnome.system.proxy.https|host",
    "org.gnome.system.proxy.https|port",    "org.gnome.system.proxy.socks|host",
    "org.gnome.system.proxy.socks|port",    "org.gnome.system.proxy|ignore-hosts",
    "org.gnome.system.proxy|use-same-proxy"};
// The kioslaverc names this program manages, in the order they are read.
inline constexpr std::string_view kKdeProxyNames[] = {
    "ProxyType",  "httpProxy",  "httpsProxy",       "ftpProxy",
    "socksProxy", "NoProxyFor", "ReversedException"};

// XDG_CONFIG_HOME, else HOME/.config, joined with "kioslaverc"; "无法确定
// KDE 配置目录" without either.
core::Result<std::filesystem::path> kioslaverc_path(ProxyDesktop& desktop);
// The whole file; a missing file reads as "".
core::Result<std::string> read_kioslaverc(ProxyDesktop& desktop);
KdeProxySection parse_kde_proxy_section(std::string_view text);
// `prior` with its proxy group's key lines replaced by `section` (comments
// and blank lines kept, the group added at the end when missing); lines end
// with a line feed.
std::string render_kioslaverc(std::string_view prior, const KdeProxySection& section);

// The nine GNOME values or the seven KDE values as the desktop has them now.
core::Result<ProxySettings> read_desktop_proxy_settings(ProxyDesktop& desktop);
core::Result<ProxySettings> read_kde_proxy_settings(ProxyDesktop& desktop);

// Writes `settings` to kioslaverc when any key begins with "kde|", else
// through GSettings (every key ending in "|mode" after the others, then one
// sync). A GNOME write that fails part-way leaves the keys written before.
core::Result<void> apply_proxy_restore_record(ProxyDesktop& desktop, const ProxySettings& settings);
// The KDE write: the new text is written between two reparse signals, and
// the prior text goes back when the second signal fails.
core::Result<void> apply_kde_proxy_settings(ProxyDesktop& desktop, const ProxySettings& settings);

// The desktop's manual proxy for "http" or "https" as an address such as
// "http://127.0.0.1:7897"; none when the desktop has no manual proxy.
core::Result<std::optional<std::string>> desktop_proxy_url(ProxyDesktop& desktop,
                                                           std::string_view scheme);

}  // namespace vantrell::runtime
