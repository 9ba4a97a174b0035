// The tray on a private session bus with a fake StatusNotifierWatcher: the
// item's properties and menu as a tray host reads them, clicks turning into
// commands, published state reaching the menu and the icon, and start-up
// without a tray host.

#include <gtest/gtest.h>

#include <mutex>

#include "desktop-shell/tray/status_notifier.hpp"
#include "desktop-shell/tray/tray_icons.hpp"
#include "desktop-shell/tray/tray_startup.hpp"
#include "fake_tray_host.hpp"
#include "private_bus.hpp"

namespace vantrell::shell {
namespace {

using runtime::GVariantPtr;
using testing::FakeService;
using testing::FakeWatcher;
using testing::find_label;
using testing::item_property;
using testing::MenuNode;
using testing::PrivateBus;
using testing::wait_for;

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
    return testing::menu_layout(host, item);
  }

  void click(FakeService& host, const std::string& item, std::int32_t id) {
    testing::click_menu(host, item, id);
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
  EXPECT_TRUE(wait_for([&] { return !testing::name_has_owner(host, item); }));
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
