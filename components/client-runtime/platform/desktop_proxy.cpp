#include "client-runtime/platform/desktop_proxy.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <vector>

#include <gio/gio.h>

#include "client-core/codec/utf8.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/text/unicode.hpp"
#include "client-runtime/platform/glib_ptr.hpp"
#include "client-runtime/platform/host_text.hpp"
#include "client-runtime/platform/session_bus.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kProxySection = "[Proxy Settings]";
// Far above any real kioslaverc or restore record.
constexpr std::uint64_t kDesktopFileLimit = 16ull * 1024 * 1024;

struct SchemaRelease {
  void operator()(GSettingsSchema* schema) const { g_settings_schema_unref(schema); }
};
using SchemaPtr = std::unique_ptr<GSettingsSchema, SchemaRelease>;

// A GLib error as the cause under `message`.
core::Error glib_error(const GErrorPtr& error, std::string message) {
  if (!error) return core::Error(std::move(message));
  return core::Error(error_text(error.get(), "")).context(std::move(message));
}

bool has_nul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

std::string_view trim_quotes(std::string_view text) {
  while (text.starts_with('\''))
    text.remove_prefix(1);
  while (text.ends_with('\''))
    text.remove_suffix(1);
  return text;
}

const std::string* text_value(const ProxySettings& settings, const std::string& key) {
  auto found = settings.find(key);
  if (found == settings.end() || !found->second) return nullptr;
  return std::get_if<std::string>(&*found->second);
}

// A decimal 16-bit port with at most one leading "+"; none for 0 or junk.
std::optional<std::uint16_t> parse_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint16_t port = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), port);
  if (ec != std::errc() || end != text.data() + text.size() || port == 0) return std::nullopt;
  return port;
}

struct SchemaKey {
  std::string_view schema;
  std::string_view key;
};

std::optional<SchemaKey> split_key(std::string_view key) {
  std::size_t bar = key.find('|');
  if (bar == std::string_view::npos) return std::nullopt;
  return SchemaKey{key.substr(0, bar), key.substr(bar + 1)};
}

core::Result<void> apply_gnome_proxy_settings(ProxyDesktop& desktop,
                                              const ProxySettings& settings) {
  // The mode goes last, so that the desktop never uses a half-written proxy.
  for (bool mode_pass : {false, true}) {
    for (const auto& [key, value] : settings) {
      if (std::string_view(key).ends_with("|mode") != mode_pass) continue;
      auto parts = split_key(key);
      if (!parts) return core::fail("无效代理恢复记录");
      const std::string* text = value ? std::get_if<std::string>(&*value) : nullptr;
      if (!text) return core::fail("无效 GNOME 代理值");
      auto set = desktop.gsettings_call("set", parts->schema, parts->key, *text);
      if (!set) return std::unexpected(std::move(set.error()));
    }
  }
  desktop.gsettings_sync();
  return {};
}

std::optional<std::string> gnome_scheme_proxy(const ProxySettings& settings,
                                              std::string_view scheme) {
  const std::string prefix = "org.gnome.system.proxy." + std::string(scheme);
  const std::string* host = text_value(settings, prefix + "|host");
  const std::string* port_text = text_value(settings, prefix + "|port");
  if (!host || !port_text) return std::nullopt;
  std::string_view bare = trim_quotes(*host);
  if (bare.empty()) return std::nullopt;
  std::optional<std::uint16_t> port = parse_port(*port_text);
  if (!port) return std::nullopt;
  if (bare.find(':') != std::string_view::npos)
    return "http://[" + std::string(bare) + "]:" + std::to_string(*port);
  return "http://" + std::string(bare) + ":" + std::to_string(*port);
}

class SystemProxyDesktop final : public ProxyDesktop {
 public:
  std::optional<std::string> environment(const char* name) override {
    const char* value = std::getenv(name);
    if (!value || !core::codec::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
  }
  core::Result<std::string> gsettings_call(std::string_view operation, std::string_view schema,
                                           std::string_view key,
                                           std::optional<std::string_view> value) override {
    return runtime::gsettings_call(operation, schema, key, value);
  }
  void gsettings_sync() override { runtime::gsettings_sync(); }
  core::Result<void> notify_kio_reparse() override { return runtime::notify_kio_reparse(); }
  bool file_exists(const fs::path& path) override {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0;
  }
  core::Result<std::optional<std::string>> read_file(const fs::path& path) override {
    auto text = core::read_file_limited(path, kDesktopFileLimit);
    if (text) return std::optional<std::string>(std::move(*text));
    if (core::is_not_found(core::root_cause(text.error()))) return std::optional<std::string>();
    return std::unexpected(std::move(text.error()));
  }
  core::Result<void> write_file(const fs::path& path, std::string_view bytes) override {
    return core::write_file_atomic(path, bytes);
  }
  core::Result<void> remove_file(const fs::path& path) override {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return {};
    return std::unexpected(core::Error::from_errno(errno));
  }
};

}  // namespace

std::shared_ptr<ProxyDesktop> system_proxy_desktop() {
  return std::make_shared<SystemProxyDesktop>();
}

core::Result<std::string> gsettings_call(std::string_view operation, std::string_view schema_id,
                                         std::string_view key,
                                         std::optional<std::string_view> value) {
  if (has_nul(schema_id) || has_nul(key)) return core::fail("无效 GSettings 操作");
  const std::string schema_text(schema_id);
  const std::string key_text(key);

  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (!source) return core::fail("找不到 GNOME GSettings schemas");
  SchemaPtr schema(g_settings_schema_source_lookup(source, schema_text.c_str(), TRUE));
  if (!schema) return core::fail("当前桌面缺少代理设置 schema：" + schema_text);
  if (!g_settings_schema_has_key(schema.get(), key_text.c_str()))
    return core::fail("GNOME 代理设置键不存在");
  const gchar* path = g_settings_schema_get_path(schema.get());
  GObjectPtr<GSettings> settings(path ? g_settings_new_full(schema.get(), nullptr, path) : nullptr);
  schema.reset();
  if (!settings) return core::fail("无法打开 GNOME 代理设置");

  if (operation == "writable")
    return std::string(g_settings_is_writable(settings.get(), key_text.c_str()) ? "true" : "false");
  if (operation != "get" && operation != "set") return core::fail("无效 GSettings 操作");

  GVariantPtr current(g_settings_get_value(settings.get(), key_text.c_str()));
  if (!current) return core::fail("无法读取 GNOME 代理设置");
  if (operation == "get") {
    GCharPtr printed(g_variant_print(current.get(), FALSE));
    if (!printed) return core::fail("无法格式化 GNOME 代理设置");
    return std::string(printed.get());
  }

  if (!value) return core::fail("缺少 GNOME 代理设置值");
  if (has_nul(*value)) return core::fail("GNOME 代理设置值格式无效");
  const std::string value_text(*value);
  GError* raw = nullptr;
  GVariantPtr parsed(g_variant_parse(g_variant_get_type(current.get()), value_text.c_str(), nullptr,
                                     nullptr, &raw));
  GErrorPtr error(raw);
  if (!parsed) return std::unexpected(glib_error(error, "GNOME 代理设置值格式无效"));
  if (!g_settings_set_value(settings.get(), key_text.c_str(), parsed.get()))
    return core::fail("GNOME 代理设置不可写");
  return std::string();
}

void gsettings_sync() {
  g_settings_sync();
}

core::Result<void> notify_kio_reparse() {
  auto bus = shared_bus_connection(std::nullopt);
  if (!bus) return std::unexpected(std::move(bus.error()).context("无法连接 KDE 桌面 D-Bus 会话"));
  GVariantPtr parameters(g_variant_parse(nullptr, "('',)", nullptr, nullptr, nullptr));
  if (!parameters) return core::fail("无法构建 KDE 配置刷新消息");
  GError* raw = nullptr;
  const gboolean emitted =
      g_dbus_connection_emit_signal(bus->get(), nullptr, "/KIO/Scheduler", "org.kde.KIO.Scheduler",
                                    "reparseSlaveConfiguration", parameters.get(), &raw);
  GErrorPtr error(raw);
  if (!emitted) return std::unexpected(glib_error(error, "无法通知 KDE 代理配置更新"));
  if (!g_dbus_connection_flush_sync(bus->get(), nullptr, &raw)) {
    error.reset(raw);
    return std::unexpected(glib_error(error, "KDE 代理配置通知失败"));
  }
  return {};
}

bool desktop_list_has(const std::optional<std::string>& list, std::string_view desktop) {
  if (!list) return false;
  std::string_view rest = *list;
  for (;;) {
    std::size_t colon = rest.find(':');
    if (core::text::equals_ignore_ascii_case(rest.substr(0, colon), desktop)) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

bool is_kde_desktop(ProxyDesktop& desktop) {
  return desktop_list_has(desktop.environment("XDG_CURRENT_DESKTOP"), "KDE");
}

core::Result<fs::path> kioslaverc_path(ProxyDesktop& desktop) {
  if (auto config = desktop.environment("XDG_CONFIG_HOME")) return fs::path(*config) / "kioslaverc";
  if (auto home = desktop.environment("HOME")) return fs::path(*home) / ".config" / "kioslaverc";
  return core::fail("无法确定 KDE 配置目录");
}

core::Result<std::string> read_kioslaverc(ProxyDesktop& desktop) {
  auto path = kioslaverc_path(desktop);
  if (!path) return std::unexpected(std::move(path.error()));
  auto text = desktop.read_file(*path);
  if (!text) return std::unexpected(std::move(text.error()));
  return text->value_or(std::string());
}

KdeProxySection parse_kde_proxy_section(std::string_view text) {
  KdeProxySection section;
  bool inside = false;
  for (std::string_view line : split_text_lines(text)) {
    std::string_view trimmed = core::text::trim_white_space(line);
    if (trimmed.starts_with('[')) {
      inside = trimmed == kProxySection;
      continue;
    }
    if (!inside || trimmed.starts_with('#') || trimmed.starts_with(';')) continue;
    std::size_t equals = trimmed.find('=');
    if (equals == std::string_view::npos) continue;
    section[std::string(trimmed.substr(0, equals))] = std::string(trimmed.substr(equals + 1));
  }
  return section;
}

std::string render_kioslaverc(std::string_view prior, const KdeProxySection& section) {
  std::vector<std::string> out;
  auto emit = [&] {
    for (const auto& [name, value] : section)
      out.push_back(name + "=" + value);
  };
  bool inside = false;
  bool emitted = false;
  for (std::string_view line : split_text_lines(prior)) {
    std::string_view trimmed = core::text::trim_white_space(line);
    if (trimmed.starts_with('[')) {
      if (inside && !emitted) {
        emit();
        emitted = true;
      }
      inside = trimmed == kProxySection;
      out.emplace_back(line);
    } else if (!inside || trimmed.empty() || trimmed.starts_with('#') || trimmed.starts_with(';')) {
      out.emplace_back(line);
    }
  }
  if (!emitted) {
    if (!inside) out.emplace_back(kProxySection);
    emit();
  }
  std::string text;
  for (const std::string& line : out) {
    text += line;
    text += '\n';
  }
  return text;
}

core::Result<ProxySettings> read_kde_proxy_settings(ProxyDesktop& desktop) {
  auto text = read_kioslaverc(desktop);
  if (!text) return std::unexpected(std::move(text.error()));
  KdeProxySection section = parse_kde_proxy_section(*text);
  ProxySettings settings;
  for (std::string_view name : kKdeProxyNames) {
    auto found = section.find(std::string(name));
    std::optional<ProxyValue> value;
    if (found != section.end()) value = ProxyValue(found->second);
    settings.emplace("kde|" + std::string(name), std::move(value));
  }
  return settings;
}

core::Result<ProxySettings> read_desktop_proxy_settings(ProxyDesktop& desktop) {
  if (is_kde_desktop(desktop)) return read_kde_proxy_settings(desktop);
  ProxySettings settings;
  for (std::string_view key : kGnomeProxyKeys) {
    SchemaKey parts = *split_key(key);
    auto writable = desktop.gsettings_call("writable", parts.schema, parts.key, std::nullopt);
    if (!writable) return std::unexpected(std::move(writable.error()));
    if (*writable != "true") return core::fail("GNOME 系统代理设置不可写");
    auto value = desktop.gsettings_call("get", parts.schema, parts.key, std::nullopt);
    if (!value) return std::unexpected(std::move(value.error()));
    settings.emplace(std::string(key), ProxyValue(std::move(*value)));
  }
  return settings;
}

core::Result<void> apply_kde_proxy_settings(ProxyDesktop& desktop, const ProxySettings& settings) {
  auto path = kioslaverc_path(desktop);
  if (!path) return std::unexpected(std::move(path.error()));
  auto prior = read_kioslaverc(desktop);
  if (!prior) return std::unexpected(std::move(prior.error()));
  KdeProxySection section = parse_kde_proxy_section(*prior);
  for (const auto& [key, value] : settings) {
    if (!std::string_view(key).starts_with("kde|")) return core::fail("无效 KDE 代理恢复记录");
    const std::string name = key.substr(4);
    bool managed = false;
    for (std::string_view known : kKdeProxyNames)
      managed = managed || known == name;
    if (!managed) return core::fail("无效 KDE 代理设置键");
    if (!value) {
      section.erase(name);
      continue;
    }
    const std::string* text = std::get_if<std::string>(&*value);
    if (!text) return core::fail("无效 KDE 代理值");
    if (text->find_first_of("\r\n") != std::string::npos) return core::fail("无效 KDE 代理设置值");
    section[name] = *text;
  }
  const std::string next = render_kioslaverc(*prior, section);

  if (auto signalled = desktop.notify_kio_reparse(); !signalled) return signalled;
  if (auto written = desktop.write_file(*path, next); !written) return written;
  core::Result<void> signalled = desktop.notify_kio_reparse();
  if (signalled) return signalled;
  // KIO could not be told: the file goes back to what it was.
  if (auto restored = desktop.write_file(*path, *prior); !restored) return restored;
  return signalled;
}

core::Result<void> apply_proxy_restore_record(ProxyDesktop& desktop,
                                              const ProxySettings& settings) {
  for (const auto& entry : settings) {
    if (std::string_view(entry.first).starts_with("kde|"))
      return apply_kde_proxy_settings(desktop, settings);
  }
  return apply_gnome_proxy_settings(desktop, settings);
}

core::Result<std::optional<std::string>> desktop_proxy_url(ProxyDesktop& desktop,
                                                           std::string_view scheme) {
  if (is_kde_desktop(desktop)) {
    auto text = read_kioslaverc(desktop);
    if (!text) return std::unexpected(std::move(text.error()));
    KdeProxySection section = parse_kde_proxy_section(*text);
    auto type = section.find("ProxyType");
    if (type == section.end() || type->second != "1") return std::optional<std::string>();
    auto found = section.find(std::string(scheme) + "Proxy");
    if (found == section.end()) found = section.find("httpProxy");
    if (found == section.end()) return std::optional<std::string>();
    std::string address = found->second;
    // KDE keeps host and port apart with a space.
    if (std::size_t space = address.rfind(' '); space != std::string::npos) address[space] = ':';
    return std::optional<std::string>(std::move(address));
  }
  auto settings = read_desktop_proxy_settings(desktop);
  if (!settings) return std::unexpected(std::move(settings.error()));
  const std::string* mode = text_value(*settings, "org.gnome.system.proxy|mode");
  if (!mode || trim_quotes(*mode) != "manual") return std::optional<std::string>();
  for (std::string_view candidate : {scheme == "https" ? "https" : "http", "http"}) {
    if (auto address = gnome_scheme_proxy(*settings, candidate)) return address;
  }
  return std::optional<std::string>();
}

}  // namespace vantrell::runtime
