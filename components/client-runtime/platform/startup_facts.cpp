#include "client-runtime/platform/startup_facts.hpp"

#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "client-core/text/unicode.hpp"
#include "client-runtime/platform/autostart.hpp"

namespace vantrell::runtime {

namespace fs = std::filesystem;
using core::JsonValue;

namespace {

constexpr std::size_t kItemFactLimit = 16;
constexpr std::size_t kItemIdentityLimit = 256;

JsonValue::Object unavailable(std::string_view reason) {
  return {{"reason", JsonValue(reason)}, {"state", JsonValue("unavailable")}};
}

JsonValue::Object unknown(std::string reason) {
  return {{"reason", JsonValue(std::move(reason))}, {"state", JsonValue("unknown")}};
}

bool has_word(std::string_view text, std::string_view word) {
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  while (!text.empty()) {
    const auto start = text.find_first_not_of(kSpace);
    if (start == std::string_view::npos) return false;
    text.remove_prefix(start);
    const auto end = text.find_first_of(kSpace);
    if (text.substr(0, end) == word) return true;
    if (end == std::string_view::npos) return false;
    text.remove_prefix(end);
  }
  return false;
}

JsonValue modified_unix_ms(const struct stat& metadata) {
  if (metadata.st_mtim.tv_sec < 0) return nullptr;
  return static_cast<std::uint64_t>(metadata.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(metadata.st_mtim.tv_nsec) / 1'000'000;
}

JsonValue read_entry_facts(const fs::path& file, bool symlink, const fs::path& launcher) {
  const JsonValue link_resolved = symlink ? JsonValue(true) : JsonValue(nullptr);
  auto read = read_autostart_entry(file);
  if (!read) {
    auto facts = unavailable("autostart_read_failed");
    facts.emplace("exists", true);
    facts.emplace("symlink", symlink);
    facts.emplace("link_resolved", link_resolved);
    return facts;
  }
  std::vector<std::string_view> execs;
  bool in_entry = false;
  bool hidden = false;
  bool disabled = false;
  std::string_view text = read->text;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = core::text::trim_white_space(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.starts_with('[')) {
      in_entry = line == "[Desktop Entry]";
      continue;
    }
    if (!in_entry) continue;
    if (line.starts_with("Exec="))
      execs.push_back(line.substr(5));
    else if (line == "Hidden=true")
      hidden = true;
    else if (line == "X-GNOME-Autostart-enabled=false")
      disabled = true;
  }
  constexpr std::string_view kBackground = " --background";
  const bool one = execs.size() == 1;
  const bool matches =
      one && execs[0].ends_with(kBackground) &&
      exec_matches_launcher(execs[0].substr(0, execs[0].size() - kBackground.size()), launcher);
  return JsonValue::Object{
      {"background_argument", !execs.empty() && has_word(execs[0], "--background")},
      {"desktop_disabled", disabled},
      {"entry_count", static_cast<std::uint64_t>(execs.size())},
      {"exists", true},
      {"hidden", hidden},
      {"legacy_managed_launcher", one && exec_matches_launcher(execs[0], launcher)},
      {"link_resolved", link_resolved},
      {"matches_current_launcher", matches},
      {"modified_unix_ms", modified_unix_ms(read->metadata)},
      {"size", static_cast<std::uint64_t>(read->metadata.st_size)},
      {"state", "collected"},
      {"symlink", symlink},
  };
}

// Only names a bus could hold, never anything that reads as markup or a path
// outside the bus's own naming.
bool valid_item_identity(std::string_view item) {
  if (item.size() > kItemIdentityLimit) return false;
  for (char c : item) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    std::string_view("._-:/").find(c) != std::string_view::npos;
    if (!ok) return false;
  }
  return true;
}

JsonValue item_facts(GDBusConnection* connection, const std::string& item) {
  if (!valid_item_identity(item)) return unknown("invalid_item_identity");
  const std::string bus_name = item.substr(0, item.find('/'));
  auto reply =
      dbus_query(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus", "GetConnectionUnixProcessID", "('" + bus_name + "',)");
  if (!reply) {
    auto facts = unknown(reply.error().message());
    facts.emplace("identity", item);
    return facts;
  }
  if (!g_variant_is_of_type(reply->get(), G_VARIANT_TYPE("(u)"))) {
    auto facts = unknown("invalid_reply");
    facts.emplace("identity", item);
    return facts;
  }
  guint32 pid = 0;
  g_variant_get(reply->get(), "(u)", &pid);
  return JsonValue::Object{{"current_process", pid == static_cast<guint32>(::getpid())},
                           {"identity", item},
                           {"pid", static_cast<std::uint64_t>(pid)},
                           {"state", "observed"}};
}

JsonValue host_facts(GDBusConnection* connection) {
  auto value = watcher_property(
      connection, "('org.kde.StatusNotifierWatcher', 'IsStatusNotifierHostRegistered')");
  if (!value) return unknown(value.error().message());
  if (!g_variant_is_of_type(value->get(), G_VARIANT_TYPE_BOOLEAN)) return unknown("invalid_reply");
  return JsonValue::Object{{"registered", static_cast<bool>(g_variant_get_boolean(value->get()))},
                           {"state", "observed"}};
}

JsonValue items_facts(GDBusConnection* connection) {
  auto value = watcher_property(
      connection, "('org.kde.StatusNotifierWatcher', 'RegisteredStatusNotifierItems')");
  if (!value) return unknown(value.error().message());
  if (!g_variant_is_of_type(value->get(), G_VARIANT_TYPE_STRING_ARRAY))
    return unknown("invalid_reply");
  const std::size_t total = g_variant_n_children(value->get());
  JsonValue::Array items;
  for (std::size_t i = 0; i < total && i < kItemFactLimit; ++i) {
    const char* item = nullptr;
    g_variant_get_child(value->get(), i, "&s", &item);
    items.push_back(item_facts(connection, item));
  }
  return JsonValue::Object{{"items", std::move(items)},
                           {"state", total > kItemFactLimit ? "partial" : "observed"},
                           {"total", static_cast<std::uint64_t>(total)}};
}

JsonValue owner_facts(GDBusConnection* connection) {
  auto reply =
      dbus_query(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus", "GetNameOwner", "('org.kde.StatusNotifierWatcher',)");
  if (!reply) return unknown(reply.error().message());
  if (!g_variant_is_of_type(reply->get(), G_VARIANT_TYPE("(s)"))) return unknown("invalid_reply");
  const char* name = nullptr;
  g_variant_get(reply->get(), "(&s)", &name);
  return JsonValue::Object{{"name", name}, {"state", "observed"}};
}

}  // namespace

core::Result<GVariantPtr> dbus_query(GDBusConnection* connection, const char* destination,
                                     const char* object_path, const char* interface,
                                     const char* method, std::string_view parameters) {
  // g_variant_parse gives a full (not floating) reference: held as it is.
  GVariantPtr arguments(
      g_variant_parse(nullptr, std::string(parameters).c_str(), nullptr, nullptr, nullptr));
  if (!arguments) return core::fail("invalid_query");
  GError* raw = nullptr;
  GVariantPtr reply(g_dbus_connection_call_sync(
      connection, destination, object_path, interface, method, arguments.get(), nullptr,
      G_DBUS_CALL_FLAGS_NO_AUTO_START, 250, nullptr, &raw));
  GErrorPtr error(raw);
  if (reply) return reply;
  if (!error) return core::fail("dbus_query_failed");
  GCharPtr remote(g_dbus_error_get_remote_error(error.get()));
  return core::fail(remote ? remote.get() : "dbus_transport_or_timeout");
}

core::Result<GVariantPtr> watcher_property(GDBusConnection* connection,
                                           std::string_view parameters) {
  auto reply = dbus_query(connection, "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                          "org.freedesktop.DBus.Properties", "Get", parameters);
  if (!reply) return reply;
  if (!g_variant_is_of_type(reply->get(), G_VARIANT_TYPE("(v)")))
    return core::fail("invalid_reply");
  GVariant* inner = nullptr;
  g_variant_get(reply->get(), "(v)", &inner);
  return GVariantPtr(inner);
}

JsonValue autostart_facts_at(const fs::path& entry, const fs::path& launcher) {
  std::error_code ec;
  const auto own = fs::symlink_status(entry, ec);
  if (own.type() == fs::file_type::not_found)
    return JsonValue::Object{{"exists", false}, {"state", "collected"}, {"symlink", false}};
  if (ec) return unavailable("autostart_read_failed");
  if (!fs::is_symlink(own)) return read_entry_facts(entry, false, launcher);
  const fs::path target = fs::canonical(entry, ec);
  if (ec) {
    auto facts = unavailable("autostart_link_unresolved");
    facts.emplace("exists", true);
    facts.emplace("symlink", true);
    facts.emplace("link_resolved", false);
    return facts;
  }
  return read_entry_facts(target, true, launcher);
}

JsonValue autostart_facts() {
  auto entry = autostart_entry_path();
  auto launcher = current_launcher_path();
  if (!entry || !launcher) return unavailable("autostart_read_failed");
  return autostart_facts_at(*entry, *launcher);
}

JsonValue tray_bus_facts(const BusAddress& bus) {
  auto connection = shared_bus_connection(bus);
  if (!connection) return unavailable("session_bus_unavailable");
  GDBusConnection* c = connection->get();
  JsonValue host = host_facts(c);
  JsonValue items = items_facts(c);
  JsonValue owner = owner_facts(c);
  return JsonValue::Object{{"application_pid", static_cast<std::uint64_t>(::getpid())},
                           {"host", std::move(host)},
                           {"registered_items", std::move(items)},
                           {"state", "collected"},
                           {"watcher_owner", std::move(owner)}};
}

JsonValue linux_startup_facts() {
  return JsonValue::Object{{"autostart", autostart_facts()}, {"tray_bus", tray_bus_facts()}};
}

}  // namespace vantrell::runtime
