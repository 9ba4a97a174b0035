#include "fake_tray_host.hpp"

namespace vantrell::testing {

namespace {

constexpr char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

constexpr char kItemPath[] = "/StatusNotifierItem";

MenuNode read_node(GVariant* layout) {
  MenuNode node;
  GVariant* properties = nullptr;
  GVariantIter* children = nullptr;
  g_variant_get(layout, "(i@a{sv}av)", &node.id, &properties, &children);
  const char* label = nullptr;
  if (g_variant_lookup(properties, "label", "&s", &label)) node.label = label;
  g_variant_lookup(properties, "toggle-state", "i", &node.toggle_state);
  gboolean enabled = TRUE;
  if (g_variant_lookup(properties, "enabled", "b", &enabled)) node.enabled = enabled;
  g_variant_unref(properties);
  GVariant* child = nullptr;
  while (g_variant_iter_next(children, "v", &child)) {
    node.children.push_back(read_node(child));
    g_variant_unref(child);
  }
  g_variant_iter_free(children);
  return node;
}

std::string menu_path(FakeService& host, const std::string& item) {
  runtime::GVariantPtr path = item_property(host, item, "Menu");
  if (!path || !g_variant_is_of_type(path.get(), G_VARIANT_TYPE_OBJECT_PATH)) return {};
  return g_variant_get_string(path.get(), nullptr);
}

}  // namespace

FakeWatcher::FakeWatcher(const std::string& address, bool host) : service_(address), host_(host) {
  service_.export_object(
      "/StatusNotifierWatcher", kWatcherXml,
      [this](const std::string&, const std::string& method, GVariant* parameters,
             GDBusMethodInvocation* invocation) {
        if (method == "RegisterStatusNotifierItem") {
          const char* item = nullptr;
          g_variant_get(parameters, "(&s)", &item);
          std::lock_guard lock(mutex_);
          items_.push_back(item);
        }
        g_dbus_method_invocation_return_value(invocation, nullptr);
      },
      [this](const std::string&, const std::string& property) -> GVariant* {
        std::lock_guard lock(mutex_);
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(host_);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        std::vector<const char*> items;
        for (const auto& i : items_)
          items.push_back(i.c_str());
        return g_variant_new_strv(items.data(), static_cast<gssize>(items.size()));
      });
  owned_ = service_.own_name("org.kde.StatusNotifierWatcher");
}

void FakeWatcher::set_host(bool host) {
  std::lock_guard lock(mutex_);
  host_ = host;
}

std::vector<std::string> FakeWatcher::items() const {
  std::lock_guard lock(mutex_);
  return items_;
}

const MenuNode* find_label(const MenuNode& node, const std::string& label) {
  if (node.label == label) return &node;
  for (const auto& c : node.children)
    if (const MenuNode* found = find_label(c, label)) return found;
  return nullptr;
}

runtime::GVariantPtr item_property(FakeService& host, const std::string& item, const char* name) {
  runtime::GVariantPtr reply = host.call(item, kItemPath, "org.freedesktop.DBus.Properties", "Get",
                                         g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
  if (!reply) return nullptr;
  GVariant* value = nullptr;
  g_variant_get(reply.get(), "(v)", &value);
  return runtime::GVariantPtr(value);
}

MenuNode menu_layout(FakeService& host, const std::string& item) {
  const std::string path = menu_path(host, item);
  if (path.empty()) return {};
  runtime::GVariantPtr reply =
      host.call(item, path, "com.canonical.dbusmenu", "GetLayout",
                g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
  if (!reply) return {};
  GVariant* root = nullptr;
  g_variant_get(reply.get(), "(u@(ia{sv}av))", nullptr, &root);
  MenuNode node = read_node(root);
  g_variant_unref(root);
  return node;
}

bool name_has_owner(FakeService& host, const std::string& name) {
  std::string error;
  return host.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                   "GetNameOwner", g_variant_new("(s)", name.c_str()), &error) != nullptr;
}

void click_menu(FakeService& host, const std::string& item, std::int32_t id) {
  const std::string path = menu_path(host, item);
  if (path.empty()) return;
  host.call(item, path, "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
}

}  // namespace vantrell::testing
