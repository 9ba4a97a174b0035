// The tray host check and the tray bus facts against a fake
// StatusNotifierWatcher on a private session bus.

#include <gtest/gtest.h>

#include <unistd.h>

#include "client-runtime/platform/openers.hpp"
#include "client-runtime/platform/startup_facts.hpp"
#include "private_bus.hpp"

namespace vantrell::runtime {
namespace {

using core::JsonValue;
using testing::FakeService;
using testing::PrivateBus;

constexpr char kWatcherXml[] = R"xml(<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  </interface>
</node>)xml";

class TrayBus : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start"; }

  // A watcher whose host property is `host` and whose items are `items`.
  void watcher(std::function<GVariant*()> host, std::vector<std::string> items) {
    service.export_object("/StatusNotifierWatcher", kWatcherXml, {},
                          [host, items](const std::string&, const std::string& name) -> GVariant* {
                            if (name == "IsStatusNotifierHostRegistered") return host();
                            std::vector<const char*> list;
                            for (const auto& i : items)
                              list.push_back(i.c_str());
                            return g_variant_new_strv(list.data(),
                                                      static_cast<gssize>(list.size()));
                          });
    ASSERT_TRUE(service.own_name("org.kde.StatusNotifierWatcher"));
  }

  PrivateBus bus;
  FakeService service{bus.address()};
};

TEST_F(TrayBus, TheHostCheckNeedsAWatcherThatSaysTrue) {
  EXPECT_EQ(tray_host_available(bus.address()).error().message(), "当前桌面没有可用托盘宿主");
  EXPECT_EQ(tray_host_available(std::string("unix:path=/nonexistent/bus")).error().message(),
            "无法连接桌面 D-Bus 会话");
  bool registered = false;
  watcher([&registered] { return g_variant_new_boolean(registered); }, {});
  EXPECT_EQ(tray_host_available(bus.address()).error().message(), "当前桌面没有可用托盘宿主");
  registered = true;
  EXPECT_TRUE(tray_host_available(bus.address()));
}

TEST_F(TrayBus, AHostPropertyOfAnotherTypeIsNoHost) {
  watcher([] { return g_variant_new_string("yes"); }, {});
  EXPECT_EQ(tray_host_available(bus.address()).error().message(), "当前桌面没有可用托盘宿主");
  const JsonValue facts = tray_bus_facts(bus.address());
  EXPECT_EQ(*facts.find("host"),
            JsonValue(JsonValue::Object{{"reason", "invalid_reply"}, {"state", "unknown"}}));
}

TEST_F(TrayBus, FactsListTheItemsAndTheirProcesses) {
  std::vector<std::string> items;
  items.push_back(service.unique_name() + "/StatusNotifierItem");
  items.push_back("bad'name");
  for (int i = 0; i < 18; ++i)
    items.push_back(":1.999" + std::to_string(i));
  watcher([] { return g_variant_new_boolean(TRUE); }, items);

  const JsonValue facts = tray_bus_facts(bus.address());
  EXPECT_EQ(facts.find("state")->as_string(), "collected");
  EXPECT_EQ(facts.find("application_pid")->as_unsigned(), static_cast<std::uint64_t>(::getpid()));
  EXPECT_EQ(*facts.find("host"),
            JsonValue(JsonValue::Object{{"registered", true}, {"state", "observed"}}));
  EXPECT_EQ(*facts.find("watcher_owner"),
            JsonValue(JsonValue::Object{{"name", service.unique_name()}, {"state", "observed"}}));
  const JsonValue& registered = *facts.find("registered_items");
  EXPECT_EQ(registered.find("state")->as_string(), "partial");
  EXPECT_EQ(registered.find("total")->as_unsigned(), 20u);
  const auto& list = registered.find("items")->as_array();
  ASSERT_EQ(list.size(), 16u);
  // The fake runs in this process.
  EXPECT_EQ(list[0].find("state")->as_string(), "observed");
  EXPECT_TRUE(list[0].find("current_process")->as_bool());
  EXPECT_EQ(list[1], JsonValue(JsonValue::Object{{"reason", "invalid_item_identity"},
                                                 {"state", "unknown"}}));
  EXPECT_EQ(list[2].find("reason")->as_string(), "org.freedesktop.DBus.Error.NameHasNoOwner");
}

TEST_F(TrayBus, WithoutWatcherOrBusTheFactsSayWhy) {
  const JsonValue facts = tray_bus_facts(bus.address());
  EXPECT_EQ(facts.find("host")->find("reason")->as_string(),
            "org.freedesktop.DBus.Error.NameHasNoOwner");
  EXPECT_EQ(facts.find("watcher_owner")->find("state")->as_string(), "unknown");
  EXPECT_EQ(tray_bus_facts(std::string("unix:path=/nonexistent/bus")),
            JsonValue(JsonValue::Object{{"reason", "session_bus_unavailable"},
                                        {"state", "unavailable"}}));
}

}  // namespace
}  // namespace vantrell::runtime
