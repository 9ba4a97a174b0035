// The tray on a private session bus with a fake StatusNotifierWatcher: the
// item's properties and menu as a tray host reads them, clicks turning into
// commands, published state reaching the menu and the icon, and start-up
// without a tray host.

#include <gtest/gtest.h>

#include <mutex>

#include "desktop-shell/tray/status_notifier.hpp"
#include "desktop-shell/tray/tray_icons.hpp"
#include "desktop-shell/tray/tray_startup.hpp"
#include "private_bus.hpp"

namespace vantrell::shell {
namespace {

using runtime::GVariantPtr;
using testing::FakeService;
using testing::PrivateBus;
using testing::wait_for;

constexpr char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
  </interface>
</node>)xml";

// A watcher that records the items that register and says whether a host is
// there.
class FakeWatcher {
 public:
  explicit FakeWatcher(const std::string& address, bool host) : service_(address), host_(host) {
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

  bool owned() const { return owned_; }
  void set_host(bool host) {
    std::lock_guard lock(mutex_);
    host_ = host;
  }
  std::vector<std::string> items() const {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  FakeService service_;
  mutable std::mutex mutex_;
  bool host_;
  std::vector<std::string> items_;
  bool owned_ = false;
};

class Commands {
 public:
  explicit Commands(TrayBridge& bridge) {
    bridge.set_sink([this](TrayCommand c) {
      std::lock_guard lock(mutex_);
      seen_.push_back(std::move(c));
    });
  }
  bool saw(const TrayCommand& command) const {
    std::lock_guard lock(mutex_);
    return std::find(seen_.begin(), seen_.end(), command) != seen_.end();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<TrayCommand> seen_;
};

struct MenuNode {
  std::int32_t id = 0;
  std::string label;
  std::int32_t toggle_state = -1;
  bool enabled = true;
  std::vector<MenuNode> children;
};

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

const MenuNode* find_label(const MenuNode& node, const std::string& label) {
  if (node.label == label) return &node;
  for (const auto& c : node.children)
    if (const MenuNode* found = find_label(c, label)) return found;
  return nullptr;
}

class TrayOnBus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }
  void TearDown() override {
    // The tray threads end with their connections; none may outlive the bus.
    EXPECT_TRUE(wait_for([] { return live_tray_threads() == 0; }));
  }

  TrayOptions options(std::chrono::milliseconds limit) {
    TrayOptions o;
    o.limit = limit;
    o.language = core::Language::english;
    o.bus = bus.address();
    o.bridge = &bridge;
    return o;
  }

  std::optional<TrayEvent> wait_event(TrayHandle& handle) {
    std::optional<TrayEvent> event;
    wait_for([&] { return (event = poll_tray_event(handle)).has_value(); });
    return event;
  }

  MenuNode layout(FakeService& host, const std::string& item) {
    GVariantPtr reply = host.call(item, kMenuPath, "com.canonical.dbusmenu", "GetLayout",
                                  g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)));
    if (!reply) return {};
    GVariant* root = nullptr;
    g_variant_get(reply.get(), "(u@(ia{sv}av))", nullptr, &root);
    MenuNode node = read_node(root);
    g_variant_unref(root);
    return node;
  }

  GVariantPtr item_property(FakeService& host, const std::string& item, const char* name) {
    GVariantPtr reply = host.call(item, kItemPath, "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.kde.StatusNotifierItem", name));
    if (!reply) return nullptr;
    GVariant* value = nullptr;
    g_variant_get(reply.get(), "(v)", &value);
    return GVariantPtr(value);
  }

  void click(FakeService& host, const std::string& item, std::int32_t id) {
    host.call(item, kMenuPath, "com.canonical.dbusmenu", "Event",
              g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
  }

  PrivateBus bus;
  TrayBridge bridge;
};

TEST_F(TrayOnBus, ShowsItsIconAndMenuAndTurnsClicksIntoCommands) {
  FakeWatcher watcher(bus.address(), true);
  ASSERT_TRUE(watcher.owned());
  Commands commands(bridge);
  TrayHandle handle = start_tray(options(std::chrono::seconds(60)));
  auto event = wait_event(handle);
  ASSERT_TRUE(event);
  ASSERT_TRUE(std::holds_alternative<TrayCreated>(*event));
  TrayConnection connection = std::move(std::get<TrayCreated>(*event).connection);
  const auto diagnostics = tray_startup_diagnostics_json(handle);
  EXPECT_EQ(diagnostics.find("state")->as_string(), "created");
  EXPECT_TRUE(diagnostics.find("complete")->as_bool());
  EXPECT_EQ(diagnostics.find("timeout_ms")->as_unsigned(), 60000u);

  ASSERT_EQ(watcher.items().size(), 1u);
  const std::string item = watcher.items()[0];
  FakeService host(bus.address());

  auto title = item_property(host, item, "Title");
  ASSERT_TRUE(title);
  EXPECT_STREQ(g_variant_get_string(title.get(), nullptr), "Vantrell");
  EXPECT_FALSE(g_variant_get_boolean(item_property(host, item, "ItemIsMenu").get()));
  EXPECT_STREQ(g_variant_get_string(item_property(host, item, "Menu").get(), nullptr), kMenuPath);
  auto pixmaps = item_property(host, item, "IconPixmap");
  ASSERT_TRUE(pixmaps);
  ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
  GVariantPtr pixmap(g_variant_get_child_value(pixmaps.get(), 0));
  gint32 width = 0, height = 0;
  GVariant* bytes = nullptr;
  g_variant_get(pixmap.get(), "(ii@ay)", &width, &height, &bytes);
  EXPECT_EQ(width, 128);
  EXPECT_EQ(height, 128);
  EXPECT_EQ(g_variant_n_children(bytes), 65536u);
  g_variant_unref(bytes);

  MenuNode menu = layout(host, item);
  std::vector<std::string> top;
  for (const auto& c : menu.children)
    top.push_back(c.label);
  EXPECT_EQ(top, (std::vector<std::string>{"Show window", "Routing mode", "Proxy mode", "Nodes",
                                           "Tray speed display is off", "Quit"}));
  ASSERT_NE(find_label(menu, "Off"), nullptr);
  EXPECT_EQ(find_label(menu, "Off")->toggle_state, 1);
  EXPECT_FALSE(find_label(menu, "Rule mode")->enabled);

  click(host, item, find_label(menu, "Show window")->id);
  click(host, item, find_label(menu, "Quit")->id);
  click(host, item, 9999);  // no such item: nothing
  EXPECT_TRUE(wait_for([&] { return commands.saw(tray_command::ShowWindow{}); }));
  EXPECT_TRUE(wait_for([&] { return commands.saw(tray_command::Quit{}); }));
  host.call(item, kItemPath, "org.kde.StatusNotifierItem", "Activate", g_variant_new("(ii)", 0, 0));

  // The published state reaches the menu and the icon.
  connection.publish_tray_state({"rule", false, true, true}, core::Language::english, false);
  auto nodes = std::make_shared<TrayNodes>();
  nodes->group = "Proxy";
  nodes->nodes = {"a_node", "b"};
  nodes->selected = "a_node";
  nodes->total = 2;
  connection.set_tray_nodes(nodes);
  ASSERT_TRUE(wait_for([&] {
    MenuNode m = layout(host, item);
    const MenuNode* rule = find_label(m, "Rule mode");
    return rule && rule->toggle_state == 1 && find_label(m, "a__node");
  }));
  menu = layout(host, item);
  EXPECT_EQ(find_label(menu, "TUN mode")->toggle_state, 1);
  EXPECT_EQ(find_label(menu, "Off")->toggle_state, 0);
  click(host, item, find_label(menu, "b")->id);
  EXPECT_TRUE(wait_for([&] { return commands.saw(tray_command::SelectNode{"Proxy", "b"}); }));
  pixmaps = item_property(host, item, "IconPixmap");
  GVariantPtr tun_pixmap(g_variant_get_child_value(pixmaps.get(), 0));
  g_variant_get(tun_pixmap.get(), "(ii@ay)", &width, &height, &bytes);
  gsize size = 0;
  const auto* argb = static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &size, 1));
  const std::size_t centre = (20 * 128 + 64) * 4;  // inside the badge, above the V
  EXPECT_EQ(argb[centre], 255);
  EXPECT_EQ(argb[centre + 1], 82);
  EXPECT_EQ(argb[centre + 2], 195);
  EXPECT_EQ(argb[centre + 3], 102);
  g_variant_unref(bytes);

  // Dropping the connection takes the item off the bus.
  { TrayConnection gone = std::move(connection); }
  EXPECT_TRUE(wait_for([&] {
    std::string error;
    return !host.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetNameOwner", g_variant_new("(s)", item.c_str()), &error);
  }));
}

TEST_F(TrayOnBus, WithoutATrayHostStartUpRetriesThenFails) {
  FakeWatcher watcher(bus.address(), false);
  TrayOptions o = options(std::chrono::milliseconds(600));
  o.language = core::Language::chinese;
  TrayHandle handle = start_tray(o);
  auto event = wait_event(handle);
  ASSERT_TRUE(event);
  ASSERT_TRUE(std::holds_alternative<TrayFailed>(*event));
  EXPECT_EQ(std::get<TrayFailed>(*event).text, "当前桌面没有可用托盘宿主");
  const auto json = tray_startup_diagnostics_json(handle);
  EXPECT_EQ(json.find("state")->as_string(), "failed");
  EXPECT_TRUE(json.find("complete")->as_bool());
  EXPECT_GE(json.find("attempts")->as_unsigned(), 2u);
  EXPECT_EQ(json.find("first_error")->as_string(), "当前桌面没有可用托盘宿主");
  EXPECT_EQ(json.find("last_error")->as_string(), "当前桌面没有可用托盘宿主");
  EXPECT_GE(json.find("elapsed_ms")->as_unsigned(), 600u);
  EXPECT_TRUE(watcher.items().empty());
}

TEST_F(TrayOnBus, ATrayHostThatComesLaterTakesTheIcon) {
  FakeWatcher watcher(bus.address(), false);
  TrayHandle handle = start_tray(options(std::chrono::seconds(120)));
  ASSERT_TRUE(wait_for(
      [&] { return tray_startup_diagnostics_json(handle).find("attempts")->as_unsigned() >= 2; }));
  EXPECT_FALSE(tray_startup_diagnostics_json(handle).find("complete")->as_bool());
  watcher.set_host(true);
  auto event = wait_event(handle);
  ASSERT_TRUE(event);
  EXPECT_TRUE(std::holds_alternative<TrayCreated>(*event));
  const auto json = tray_startup_diagnostics_json(handle);
  EXPECT_EQ(json.find("state")->as_string(), "created");
  EXPECT_EQ(json.find("first_error")->as_string(), "当前桌面没有可用托盘宿主");
}

TEST_F(TrayOnBus, NoWatcherAtAllAndNoBusAtAllAreRetriedToo) {
  for (const std::string address : {bus.address(), std::string("unix:path=/nonexistent/bus")}) {
    TrayOptions o = options(std::chrono::milliseconds(300));
    o.bus = address;
    TrayHandle handle = start_tray(o);
    auto event = wait_event(handle);
    ASSERT_TRUE(event);
    ASSERT_TRUE(std::holds_alternative<TrayFailed>(*event));
    EXPECT_EQ(std::get<TrayFailed>(*event).text,
              address == bus.address() ? "当前桌面没有可用托盘宿主" : "无法连接桌面 D-Bus 会话");
  }
}

TEST_F(TrayOnBus, ADroppedHandleEndsStartUpWithoutAnEvent) {
  FakeWatcher watcher(bus.address(), false);
  std::optional<TrayHandle> handle = start_tray(options(std::chrono::seconds(120)));
  ASSERT_TRUE(wait_for([&] {
    return tray_startup_diagnostics_json(*handle).find("attempts")->as_unsigned() >= 1 &&
           tray_startup_diagnostics_json(*handle).find("state")->as_string() == "retrying";
  }));
  auto link = handle->link();
  handle.reset();
  // The start-up thread notices the stop at its next pause and ends without
  // an event; the record keeps its last state and stays incomplete. (The
  // observer sees only that the thread ended.)
  TrayHandle observer(link);
  std::optional<TrayEvent> ended;
  EXPECT_TRUE(wait_for([&] { return (ended = poll_tray_event(observer)).has_value(); }));
  ASSERT_TRUE(std::holds_alternative<TrayFailed>(*ended));
  EXPECT_EQ(std::get<TrayFailed>(*ended).text, "The tray initialization thread exited");
  EXPECT_FALSE(tray_startup_diagnostics_json(observer).find("complete")->as_bool());
}

}  // namespace
}  // namespace vantrell::shell
