#include "client-runtime/platform/system_proxy.hpp"

#include <fmt/format.h>

#include "client-core/codec/json.hpp"
#include "client-runtime/platform/glib_thread.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIgnoreHostsKey = "org.gnome.system.proxy|ignore-hosts";

core::JsonValue settings_json(const ProxySettings& settings) {
  core::JsonValue::Object object;
  for (const auto& [key, value] : settings) {
    core::JsonValue entry;
    if (value) {
      core::JsonValue::Object tagged;
      if (const std::string* text = std::get_if<std::string>(&*value))
        tagged.emplace("Text", core::JsonValue(*text));
      else
        tagged.emplace("Number", core::JsonValue(static_cast<std::int64_t>(std::get<1>(*value))));
      entry = core::JsonValue(std::move(tagged));
    }
    object.emplace(key, std::move(entry));
  }
  return core::JsonValue(std::move(object));
}

core::Result<ProxySettings> settings_from_json(const core::JsonValue* value,
                                               std::string_view name) {
  if (!value || !value->is_object())
    return core::fail(fmt::format("代理恢复记录缺少对象 {}", name));
  ProxySettings settings;
  for (const auto& [key, entry] : value->as_object()) {
    if (entry.is_null()) {
      settings.emplace(key, std::nullopt);
      continue;
    }
    const core::JsonValue::Object* tagged = entry.is_object() ? &entry.as_object() : nullptr;
    if (!tagged || tagged->size() != 1)
      return core::fail(fmt::format("代理恢复记录的值无效：{}", key));
    const auto& [tag, inner] = *tagged->begin();
    if (tag == "Text" && inner.is_string()) {
      settings.emplace(key, ProxyValue(inner.as_string()));
    } else if (tag == "Number" && inner.is_unsigned() && inner.as_unsigned() <= INT32_MAX) {
      settings.emplace(key, ProxyValue(static_cast<std::int32_t>(inner.as_unsigned())));
    } else if (tag == "Number" && inner.is_signed() && inner.as_signed() >= INT32_MIN) {
      settings.emplace(key, ProxyValue(static_cast<std::int32_t>(inner.as_signed())));
    } else {
      return core::fail(fmt::format("代理恢复记录的值无效：{}", key));
    }
  }
  return settings;
}

const std::optional<ProxyValue>* lookup(const ProxySettings& settings, const std::string& key) {
  auto found = settings.find(key);
  return found == settings.end() ? nullptr : &found->second;
}

bool seven_of_nine(const ProxySettings& current, const ProxySettings& owned) {
  if (owned.size() != 7 || current.size() != 9) return false;
  for (std::string_view key : kGnomeProxyKeys) {
    if (!current.contains(std::string(key))) return false;
  }
  for (std::string_view key : kGnomeProxyKeys) {
    if (key.starts_with("org.gnome.system.proxy.socks|")) continue;
    const auto* mine = lookup(owned, std::string(key));
    if (!mine) return false;
    if (key != kIgnoreHostsKey && *mine != *lookup(current, std::string(key))) return false;
  }
  return true;
}

// An interrupted switch: a crash while the values were being written (or
// written back) leaves every key either at the program's value or at the
// recorded one, and no key at a value of its own. The mode key is written
// last, so such a desktop does not match the owned values, yet its keys
// must still go back.
bool interrupted_switch(const ProxySettings& current, const ProxyRestoreRecord& record) {
  if (record.owned.empty()) return false;
  for (const auto& [key, value] : record.owned) {
    const auto* now = lookup(current, key);
    if (!now) return false;
    if (*now == value) continue;
    const auto* before = lookup(record.original, key);
    if (!before || *now != *before) return false;
  }
  return true;
}

// The record's text; none when there is no record.
core::Result<std::optional<std::string>> record_text(ProxyDesktop& desktop,
                                                     const fs::path& record) {
  if (!desktop.file_exists(record)) return std::optional<std::string>();
  return desktop.read_file(record);
}

class DesktopSystemProxy final : public SystemProxyPlatform {
 public:
  explicit DesktopSystemProxy(std::shared_ptr<ProxyDesktop> desktop)
      : desktop_(std::move(desktop)), thread_(proxy_settings_thread()) {}

  core::Result<void> supported() override {
    return thread_->call([this] { return system_proxy_supported(*desktop_); });
  }
  core::Result<bool> restore(const fs::path& record) override {
    return thread_->call([this, &record] { return restore_system_proxy(*desktop_, record); });
  }
  core::Result<bool> active(const fs::path& record) override {
    return thread_->call([this, &record] { return system_proxy_active(*desktop_, record); });
  }
  core::Result<void> enable(const fs::path& record, std::uint16_t mixed_port) override {
    return thread_->call(
        [this, &record, mixed_port] { return enable_system_proxy(*desktop_, record, mixed_port); });
  }

 private:
  std::shared_ptr<ProxyDesktop> desktop_;
  std::shared_ptr<GlibThread> thread_;
};

}  // namespace

std::string write_proxy_restore_record(const ProxyRestoreRecord& record) {
  core::JsonValue::Object object;
  object.emplace("original", settings_json(record.original));
  object.emplace("owned", settings_json(record.owned));
  // Members are written in key order, which puts "original" before "owned".
  return core::encode_json_pretty(core::JsonValue(std::move(object))).value();
}

core::Result<ProxyRestoreRecord> read_proxy_restore_record(std::string_view text) {
  auto value = core::parse_json_value(text);
  if (!value) return core::fail(value.error().text());
  if (!value->is_object()) return core::fail("代理恢复记录不是 JSON 对象");
  auto original = settings_from_json(value->find("original"), "original");
  if (!original) return std::unexpected(std::move(original.error()));
  auto owned = settings_from_json(value->find("owned"), "owned");
  if (!owned) return std::unexpected(std::move(owned.error()));
  return ProxyRestoreRecord{std::move(*original), std::move(*owned)};
}

ProxySettings gnome_proxy_values(std::uint16_t port) {
  const std::string p = std::to_string(port);
  const std::string host = "'127.0.0.1'";
  return {{"org.gnome.system.proxy.https|host", host},
          {"org.gnome.system.proxy.https|port", p},
          {"org.gnome.system.proxy.http|host", host},
          {"org.gnome.system.proxy.http|port", p},
          {"org.gnome.system.proxy.socks|host", host},
          {"org.gnome.system.proxy.socks|port", p},
          {std::string(kIgnoreHostsKey), "['localhost', '127.0.0.0/8', '::1']"},
          {"org.gnome.system.proxy|mode", "'manual'"},
          {"org.gnome.system.proxy|use-same-proxy", "false"}};
}

ProxySettings kde_proxy_values(std::uint16_t port) {
  const std::string http = fmt::format("http://127.0.0.1 {}", port);
  return {{"kde|NoProxyFor", "localhost,127.0.0.0/8,::1"},
          {"kde|ProxyType", "1"},
          {"kde|ReversedException", "false"},
          {"kde|ftpProxy", http},
          {"kde|httpProxy", http},
          {"kde|httpsProxy", http},
          {"kde|socksProxy", fmt::format("socks://127.0.0.1 {}", port)}};
}

bool is_proxy_bypass_key(std::string_view key) {
  return key == kIgnoreHostsKey || key == "kde|NoProxyFor" || key == "kde|ReversedException";
}

bool proxy_settings_match(const ProxySettings& current, const ProxySettings& owned) {
  bool only_bypass = true;
  for (const auto& entry : owned)
    only_bypass = only_bypass && is_proxy_bypass_key(entry.first);
  if (only_bypass || current.size() != owned.size()) return seven_of_nine(current, owned);
  for (const auto& [key, value] : owned) {
    const auto* now = lookup(current, key);
    if (!now) return false;
    if (!is_proxy_bypass_key(key) && *now != value) return false;
  }
  return true;
}

core::Result<void> system_proxy_supported(const std::optional<std::string>& desktop_list) {
  if (desktop_list_has(desktop_list, "cosmic"))
    return core::fail("COSMIC 桌面暂不支持系统代理，请使用 TUN 或在应用中配置代理");
  return {};
}

core::Result<void> system_proxy_supported(ProxyDesktop& desktop) {
  return system_proxy_supported(desktop.environment("XDG_CURRENT_DESKTOP"));
}

core::Result<void> enable_system_proxy(ProxyDesktop& desktop, const fs::path& record,
                                       std::uint16_t port) {
  if (port == 0) return core::fail("代理端口无效");
  if (desktop.file_exists(record))
    return core::fail("存在未恢复的系统代理，请先关闭系统代理或重新启动客户端");
  if (auto supported = system_proxy_supported(desktop); !supported) return supported;
  auto original = read_desktop_proxy_settings(desktop);
  if (!original) return std::unexpected(std::move(original.error()));
  ProxyRestoreRecord saved{std::move(*original), is_kde_desktop(desktop)
                                                     ? kde_proxy_values(port)
                                                     : gnome_proxy_values(port)};
  // The record first: from here on a crash leaves something to restore.
  if (auto written = desktop.write_file(record, write_proxy_restore_record(saved)); !written)
    return written;

  if (auto applied = apply_proxy_restore_record(desktop, saved.owned); !applied) {
    core::Error failure = std::move(applied.error()).context("系统代理启用失败，已尝试恢复原设置");
    if (apply_proxy_restore_record(desktop, saved.original)) {
      if (auto removed = desktop.remove_file(record); !removed) return removed;
    }
    return std::unexpected(std::move(failure));
  }
  auto current = read_desktop_proxy_settings(desktop);
  if (!current) return std::unexpected(std::move(current.error()));
  if (!proxy_settings_match(*current, saved.owned))
    return core::fail("系统代理设置未生效，恢复记录已保留");
  return {};
}

core::Result<bool> restore_system_proxy(ProxyDesktop& desktop, const fs::path& record) {
  auto text = record_text(desktop, record);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return false;
  auto saved = read_proxy_restore_record(**text);
  if (!saved) return std::unexpected(std::move(saved.error()).context("代理恢复记录损坏"));
  auto current = read_desktop_proxy_settings(desktop);
  if (!current) return std::unexpected(std::move(current.error()));

  ProxySettings restore;
  const bool matches = proxy_settings_match(*current, saved->owned);
  if (matches || interrupted_switch(*current, *saved)) {
    const std::optional<ProxyValue> absent;
    for (const auto& [key, value] : saved->original) {
      const auto* mine = lookup(saved->owned, key);
      const auto* now = lookup(*current, key);
      const std::optional<ProxyValue>& shown = now ? *now : absent;
      // After an interruption, a key that already shows the user's value
      // has nothing to be put back.
      if (mine && shown == *mine && (matches || shown != value)) restore.emplace(key, value);
    }
  }
  if (!restore.empty()) {
    if (auto applied = apply_proxy_restore_record(desktop, restore); !applied)
      return std::unexpected(std::move(applied.error()));
  }
  if (auto removed = desktop.remove_file(record); !removed)
    return std::unexpected(std::move(removed.error()));
  return !restore.empty();
}

core::Result<bool> system_proxy_active(ProxyDesktop& desktop, const fs::path& record) {
  auto text = record_text(desktop, record);
  if (!text) return std::unexpected(std::move(text.error()));
  if (!*text) return false;
  auto saved = read_proxy_restore_record(**text);
  if (!saved) return std::unexpected(std::move(saved.error()));
  auto current = read_desktop_proxy_settings(desktop);
  if (!current) return std::unexpected(std::move(current.error()));
  return proxy_settings_match(*current, saved->owned);
}

std::shared_ptr<SystemProxyPlatform> desktop_system_proxy(std::shared_ptr<ProxyDesktop> desktop) {
  return std::make_shared<DesktopSystemProxy>(std::move(desktop));
}

core::SystemProxyLookup desktop_proxy_lookup(std::shared_ptr<ProxyDesktop> desktop) {
  return [desktop = std::move(desktop), thread = proxy_settings_thread()](std::string_view scheme) {
    return thread->call([&desktop, scheme] { return desktop_proxy_url(*desktop, scheme); });
  };
}

}  // namespace vantrell::runtime
