#include "desktop-shell/tray/status_notifier.hpp"

#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <string>
#include <vector>

#include "client-runtime/platform/glib_ptr.hpp"
#include "desktop-shell/tray/tray_icons.hpp"
#include "desktop-shell/tray/tray_menu.hpp"

namespace vantrell::shell {

namespace {

using runtime::GErrorPtr;
using runtime::GObjectPtr;
using runtime::GVariantPtr;

constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
constexpr char kMenuInterface[] = "com.canonical.dbusmenu";
constexpr int kRegisterTimeoutMs = 10'000;
constexpr guint kStatePollMs = 100;

// Written for the methods, properties and signals the item and the menu
// serve.
constexpr char kIntrospection[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconThemePath" type="s" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
  </interface>
  <interface name="com.canonical.dbusmenu">
    <property name="Version" type="u" access="read"/>
    <property name="TextDirection" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="IconThemePath" type="as" access="read"/>
    <method name="GetLayout">
      <arg name="parentId" type="i" direction="in"/>
      <arg name="recursionDepth" type="i" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="revision" type="u" direction="out"/>
      <arg name="layout" type="(ia{sv}av)" direction="out"/>
    </method>
    <method name="GetGroupProperties">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="propertyNames" type="as" direction="in"/>
      <arg name="properties" type="a(ia{sv})" direction="out"/>
    </method>
    <method name="GetProperty">
      <arg name="id" type="i" direction="in"/>
      <arg name="name" type="s" direction="in"/>
      <arg name="value" type="v" direction="out"/>
    </method>
    <method name="Event">
      <arg name="id" type="i" direction="in"/>
      <arg name="eventId" type="s" direction="in"/>
      <arg name="data" type="v" direction="in"/>
      <arg name="timestamp" type="u" direction="in"/>
    </method>
    <method name="EventGroup">
      <arg name="events" type="a(isvu)" direction="in"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <method name="AboutToShow">
      <arg name="id" type="i" direction="in"/>
      <arg name="needUpdate" type="b" direction="out"/>
    </method>
    <method name="AboutToShowGroup">
      <arg name="ids" type="ai" direction="in"/>
      <arg name="updatesNeeded" type="ai" direction="out"/>
      <arg name="idErrors" type="ai" direction="out"/>
    </method>
    <signal name="ItemsPropertiesUpdated">
      <arg name="updatedProps" type="a(ia{sv})"/>
      <arg name="removedProps" type="a(ias)"/>
    </signal>
    <signal name="LayoutUpdated">
      <arg name="revision" type="u"/>
      <arg name="parent" type="i"/>
    </signal>
  </interface>
</node>)xml";

std::atomic<int> g_live_threads{0};
std::atomic<unsigned> g_item_counter{0};

// dbusmenu reads "_" as the mark of an access key; a node named "a_b" must
// show its underscore.
std::string menu_label(const std::string& label) {
  std::string out;
  for (char c : label) {
    out += c;
    if (c == '_') out += '_';
  }
  return out;
}

bool wanted(const std::vector<std::string>& names, std::string_view name) {
  if (names.empty()) return true;
  for (const auto& n : names)
    if (n == name) return true;
  return false;
}

std::vector<std::string> string_list(GVariant* array) {
  std::vector<std::string> out;
  GVariantIter iter;
  g_variant_iter_init(&iter, array);
  const char* text = nullptr;
  while (g_variant_iter_next(&iter, "&s", &text))
    out.emplace_back(text);
  return out;
}

class TrayService {
 public:
  TrayService(TrayThreadLinks links) : links_(std::move(links)) {}

  // Connects, exports the item and the menu and registers with the watcher;
  // the error text otherwise.
  std::optional<std::string> start() {
    auto connection = runtime::open_bus_connection(links_.bus);
    if (!connection) return connection.error().chain_text();
    connection_ = std::move(*connection);
    model_ = build_tray_menu(links_.language, *links_.bridge);

    GError* raw = nullptr;
    node_ = g_dbus_node_info_new_for_xml(kIntrospection, &raw);
    GErrorPtr error(raw);
    if (!node_) return runtime::error_text(error.get());
    static const GDBusInterfaceVTable kVtable{
        &TrayService::on_method, &TrayService::on_property, nullptr, {}};
    item_registration_ = g_dbus_connection_register_object(
        connection_.get(), kItemPath, g_dbus_node_info_lookup_interface(node_, kItemInterface),
        &kVtable, this, nullptr, &raw);
    if (!item_registration_) return take_error(raw);
    menu_registration_ = g_dbus_connection_register_object(
        connection_.get(), kMenuPath, g_dbus_node_info_lookup_interface(node_, kMenuInterface),
        &kVtable, this, nullptr, &raw);
    if (!menu_registration_) return take_error(raw);

    const std::string name =
        fmt::format("org.kde.StatusNotifierItem-{}-{}", ::getpid(), ++g_item_counter);
    GVariantPtr owned(g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, kRegisterTimeoutMs, nullptr, &raw));
    if (!owned) return take_error(raw);
    guint32 answer = 0;
    g_variant_get(owned.get(), "(u)", &answer);
    if (answer != 1) return fmt::format("the bus did not give the name {}", name);

    GVariantPtr registered(g_dbus_connection_call_sync(
        connection_.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
        "org.kde.StatusNotifierWatcher", "RegisterStatusNotifierItem",
        g_variant_new("(s)", name.c_str()), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
        kRegisterTimeoutMs, nullptr, &raw));
    if (!registered) return take_error(raw);
    return std::nullopt;
  }

  ~TrayService() {
    if (connection_) {
      if (item_registration_)
        g_dbus_connection_unregister_object(connection_.get(), item_registration_);
      if (menu_registration_)
        g_dbus_connection_unregister_object(connection_.get(), menu_registration_);
      // Closing gives up the item's name, which takes the icon off the panel.
      g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    }
    if (node_) g_dbus_node_info_unref(node_);
  }

  // One look at the channels; false when the thread is to end.
  bool poll() {
    if (links_.attempt->stop_requested()) return false;
    TrayState state;
    {
      std::lock_guard lock(links_.state->mutex);
      if (links_.state->closed) return false;
      if (links_.state->version == seen_) return true;
      seen_ = links_.state->version;
      state = links_.state->value;
    }
    emit(apply_tray_state(model_, state, *links_.bridge));
    return true;
  }

 private:
  static std::string take_error(GError* raw) {
    GErrorPtr error(raw);
    return runtime::error_text(error.get());
  }

  void signal(const char* path, const char* interface, const char* name, GVariant* body) {
    g_dbus_connection_emit_signal(connection_.get(), nullptr, path, interface, name, body, nullptr);
  }

  void emit(const TrayChanges& changes) {
    if (changes.image) signal(kItemPath, kItemInterface, "NewIcon", nullptr);
    if (changes.title) signal(kItemPath, kItemInterface, "NewTitle", nullptr);
    if (changes.tooltip) signal(kItemPath, kItemInterface, "NewToolTip", nullptr);
    if (changes.layout) {
      signal(kMenuPath, kMenuInterface, "LayoutUpdated", g_variant_new("(ui)", model_.revision, 0));
    } else if (!changes.items.empty()) {
      GVariantBuilder updated;
      g_variant_builder_init(&updated, G_VARIANT_TYPE("a(ia{sv})"));
      for (std::int32_t id : changes.items)
        g_variant_builder_add(&updated, "(i@a{sv})", id, item_properties(id, {}));
      signal(kMenuPath, kMenuInterface, "ItemsPropertiesUpdated",
             g_variant_new("(a(ia{sv})a(ias))", &updated, nullptr));
    }
  }

  GVariant* pixmaps() const {
    const auto argb = rgba_to_network_argb(tray_icon_rgba(model_.image));
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    g_variant_builder_add(
        &builder, "(ii@ay)", kTrayIconSize, kTrayIconSize,
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1));
    return g_variant_builder_end(&builder);
  }

  GVariant* item_properties(std::int32_t id, const std::vector<std::string>& names) const {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
    const MenuItem& item = model_.items.at(id);
    auto add = [&](const char* name, GVariant* value) {
      if (wanted(names, name))
        g_variant_builder_add(&builder, "{sv}", name, value);
      else
        g_variant_unref(g_variant_ref_sink(value));
    };
    if (id != 0) {
      add("type", g_variant_new_string("standard"));
      add("label", g_variant_new_string(menu_label(item.label).c_str()));
      add("enabled", g_variant_new_boolean(item.enabled));
      add("visible", g_variant_new_boolean(TRUE));
      if (item.checkable) {
        add("toggle-type", g_variant_new_string("checkmark"));
        add("toggle-state", g_variant_new_int32(item.checked ? 1 : 0));
      }
    }
    if (item.submenu) add("children-display", g_variant_new_string("submenu"));
    return g_variant_builder_end(&builder);
  }

  GVariant* layout(std::int32_t id, int depth, const std::vector<std::string>& names) const {
    GVariantBuilder children;
    g_variant_builder_init(&children, G_VARIANT_TYPE("av"));
    if (depth != 0)
      for (std::int32_t child : model_.items.at(id).children)
        g_variant_builder_add(&children, "v", layout(child, depth - 1, names));
    return g_variant_new("(i@a{sv}av)", id, item_properties(id, names), &children);
  }

  GVariant* item_property(const gchar* name) const {
    const std::string_view n = name;
    if (n == "Category") return g_variant_new_string("ApplicationStatus");
    if (n == "Id") return g_variant_new_string("vantrell");
    if (n == "Title") return g_variant_new_string(model_.title.c_str());
    if (n == "Status") return g_variant_new_string("Active");
    if (n == "WindowId") return g_variant_new_int32(0);
    if (n == "Menu") return g_variant_new_object_path(kMenuPath);
    if (n == "ItemIsMenu") return g_variant_new_boolean(FALSE);
    if (n == "IconPixmap") return pixmaps();
    if (n == "OverlayIconPixmap" || n == "AttentionIconPixmap")
      return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
    if (n == "ToolTip")
      return g_variant_new("(s@a(iiay)ss)", "",
                           g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0),
                           model_.tooltip.c_str(), "");
    return g_variant_new_string("");  // the icon, overlay and attention names, the theme path
  }

  GVariant* menu_property(const gchar* name) const {
    const std::string_view n = name;
    if (n == "Version") return g_variant_new_uint32(3);
    if (n == "TextDirection") return g_variant_new_string("ltr");
    if (n == "Status") return g_variant_new_string("normal");
    return g_variant_new_strv(nullptr, 0);  // IconThemePath
  }

  static GVariant* on_property(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                               const gchar* name, GError**, gpointer data) {
    auto* self = static_cast<TrayService*>(data);
    return std::string_view(interface) == kItemInterface ? self->item_property(name)
                                                         : self->menu_property(name);
  }

  static void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar* interface,
                        const gchar* method, GVariant* parameters,
                        GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TrayService*>(data);
    if (std::string_view(interface) == kItemInterface)
      self->item_method(method, invocation);
    else
      self->menu_method(method, parameters, invocation);
  }

  void item_method(std::string_view method, GDBusMethodInvocation* invocation) {
    // A primary click (Activate) shows the window; the menu opens through
    // the host on the secondary button; middle clicks and scrolling do nothing.
    if (method == "Activate") links_.bridge->send(tray_command::ShowWindow{});
    g_dbus_method_invocation_return_value(invocation, nullptr);
  }

  bool known(std::int32_t id) const { return model_.items.contains(id); }

  void invalid_id(GDBusMethodInvocation* invocation, std::int32_t id) {
    g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS,
                                          "no menu item %d", id);
  }

  void menu_method(std::string_view method, GVariant* parameters,
                   GDBusMethodInvocation* invocation) {
    if (method == "GetLayout") {
      gint32 parent = 0, depth = 0;
      GVariant* names_variant = nullptr;
      g_variant_get(parameters, "(ii@as)", &parent, &depth, &names_variant);
      GVariantPtr names_owner(names_variant);
      if (!known(parent)) return invalid_id(invocation, parent);
      g_dbus_method_invocation_return_value(
          invocation, g_variant_new("(u@(ia{sv}av))", model_.revision,
                                    layout(parent, depth, string_list(names_variant))));
    } else if (method == "GetGroupProperties") {
      GVariant* ids_variant = nullptr;
      GVariant* names_variant = nullptr;
      g_variant_get(parameters, "(@ai@as)", &ids_variant, &names_variant);
      GVariantPtr ids_owner(ids_variant), names_owner(names_variant);
      const auto names = string_list(names_variant);
      std::vector<std::int32_t> ids;
      gsize count = 0;
      const auto* raw = static_cast<const gint32*>(
          g_variant_get_fixed_array(ids_variant, &count, sizeof(gint32)));
      ids.assign(raw, raw + count);
      if (ids.empty())
        for (const auto& [id, item] : model_.items)
          ids.push_back(id);
      GVariantBuilder out;
      g_variant_builder_init(&out, G_VARIANT_TYPE("a(ia{sv})"));
      for (std::int32_t id : ids)
        if (known(id)) g_variant_builder_add(&out, "(i@a{sv})", id, item_properties(id, names));
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(a(ia{sv}))", &out));
    } else if (method == "GetProperty") {
      gint32 id = 0;
      const char* name = nullptr;
      g_variant_get(parameters, "(i&s)", &id, &name);
      if (!known(id)) return invalid_id(invocation, id);
      GVariantPtr properties = runtime::take_variant(item_properties(id, {name}));
      GVariantPtr value(g_variant_lookup_value(properties.get(), name, nullptr));
      if (!value)
        return g_dbus_method_invocation_return_error(
            invocation, G_DBUS_ERROR, G_DBUS_ERROR_INVALID_ARGS, "no property %s", name);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value.get()));
    } else if (method == "Event") {
      gint32 id = 0;
      const char* event = nullptr;
      g_variant_get(parameters, "(i&svu)", &id, &event, nullptr, nullptr);
      if (std::string_view(event) == "clicked") links_.bridge->click(id);
      g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (method == "EventGroup") {
      GVariantIter* events = nullptr;
      g_variant_get(parameters, "(a(isvu))", &events);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gint32 id = 0;
      const char* event = nullptr;
      GVariant* payload = nullptr;
      while (g_variant_iter_next(events, "(i&svu)", &id, &event, &payload, nullptr)) {
        g_variant_unref(payload);
        if (!known(id))
          g_variant_builder_add(&errors, "i", id);
        else if (std::string_view(event) == "clicked")
          links_.bridge->click(id);
      }
      g_variant_iter_free(events);
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(ai)", &errors));
    } else if (method == "AboutToShow") {
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", FALSE));
    } else if (method == "AboutToShowGroup") {
      GVariant* ids_variant = nullptr;
      g_variant_get(parameters, "(@ai)", &ids_variant);
      GVariantPtr ids_owner(ids_variant);
      GVariantBuilder errors;
      g_variant_builder_init(&errors, G_VARIANT_TYPE("ai"));
      gsize count = 0;
      const auto* raw = static_cast<const gint32*>(
          g_variant_get_fixed_array(ids_variant, &count, sizeof(gint32)));
      for (gsize i = 0; i < count; ++i)
        if (!known(raw[i])) g_variant_builder_add(&errors, "i", raw[i]);
      g_dbus_method_invocation_return_value(
          invocation,
          g_variant_new("(@aiai)", g_variant_new_array(G_VARIANT_TYPE_INT32, nullptr, 0), &errors));
    } else {
      g_dbus_method_invocation_return_error(invocation, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD,
                                            "unknown method");
    }
  }

  TrayThreadLinks links_;
  GObjectPtr<GDBusConnection> connection_;
  GDBusNodeInfo* node_ = nullptr;
  guint item_registration_ = 0;
  guint menu_registration_ = 0;
  TrayModel model_;
  std::uint64_t seen_ = 0;
};

struct ThreadCount {
  ThreadCount() { ++g_live_threads; }
  ~ThreadCount() { --g_live_threads; }
};

}  // namespace

int live_tray_threads() {
  return g_live_threads;
}

void run_tray_thread(TrayThreadLinks links) {
  ThreadCount count;
  std::shared_ptr<TrayAttempt> attempt = links.attempt;
  runtime::GMainContextPtr context(g_main_context_new());
  g_main_context_push_thread_default(context.get());
  {
    TrayService service(std::move(links));
    bool running = false;
    if (auto error = service.start())
      attempt->deliver(std::move(*error));
    else
      running = attempt->deliver(TrayReady{});

    if (running) {
      struct Loop {
        TrayService* service;
        bool done = false;
      } loop{&service};
      GSource* timer = g_timeout_source_new(kStatePollMs);
      g_source_set_callback(
          timer,
          [](gpointer data) -> gboolean {
            auto* l = static_cast<Loop*>(data);
            l->done = !l->service->poll();
            return l->done ? G_SOURCE_REMOVE : G_SOURCE_CONTINUE;
          },
          &loop, nullptr);
      g_source_attach(timer, context.get());
      while (!loop.done)
        g_main_context_iteration(context.get(), TRUE);
      g_source_destroy(timer);
      g_source_unref(timer);
    }
  }
  while (g_main_context_iteration(context.get(), FALSE)) {
  }
  g_main_context_pop_thread_default(context.get());
  std::lock_guard lock(attempt->mutex);
  attempt->tray_thread_gone = true;
  attempt->changed.notify_all();
}

}  // namespace vantrell::shell
