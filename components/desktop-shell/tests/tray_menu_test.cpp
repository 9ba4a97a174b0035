// The tray's menu model: what each published state shows, and which clicks
// lead to which commands.

#include <gtest/gtest.h>

#include "desktop-shell/tray/tray_menu.hpp"
#include "desktop-shell/tray/tray_startup.hpp"

namespace vantrell::shell {
namespace {

using core::Language;

std::vector<std::string> labels_under(const TrayModel& model, std::int32_t parent) {
  std::vector<std::string> out;
  for (auto id : model.items.at(parent).children)
    out.push_back(model.items.at(id).label);
  return out;
}

std::optional<TrayCommand> command_of(const TrayBridge& bridge, std::int32_t id) {
  for (const auto& [item, command] : bridge.table())
    if (item == id) return command;
  return std::nullopt;
}

TrayState running_state() {
  TrayState state;
  state.language = Language::english;
  state.mode = "global";
  state.running = true;
  return state;
}

TEST(TrayMenu, BeforeTheFirstPublicationOnlyOffAndLoadingTheNodesWork) {
  TrayBridge bridge;
  const TrayModel model = build_tray_menu(Language::english, bridge);
  EXPECT_EQ(labels_under(model, 0),
            (std::vector<std::string>{"Show window", "Routing mode", "Proxy mode", "Nodes",
                                      "Tray speed display is off", "Quit"}));
  for (auto id : {model.ids.rule, model.ids.global, model.ids.direct, model.ids.system_proxy,
                  model.ids.tun}) {
    EXPECT_FALSE(model.items.at(id).enabled);
    EXPECT_FALSE(model.items.at(id).checked);
  }
  EXPECT_TRUE(model.items.at(model.ids.off).checked);
  EXPECT_EQ(labels_under(model, model.ids.nodes), std::vector<std::string>{"Load node menu"});
  EXPECT_EQ(command_of(bridge, model.items.at(model.ids.nodes).children[0]),
            TrayCommand(tray_command::RefreshNodes{}));
  EXPECT_EQ(command_of(bridge, model.ids.quit), TrayCommand(tray_command::Quit{}));
  EXPECT_EQ(command_of(bridge, model.ids.speed), std::nullopt);
}

TEST(TrayMenu, ModesFollowTheStateAndBothProxiesShowTheTunImage) {
  TrayBridge bridge;
  TrayModel model = build_tray_menu(Language::english, bridge);
  TrayState state = running_state();
  state.system_proxy = true;
  state.tun = true;
  const TrayChanges changes = apply_tray_state(model, state, bridge);
  EXPECT_TRUE(changes.image);
  EXPECT_EQ(model.image, 2);
  EXPECT_TRUE(model.items.at(model.ids.global).checked);
  EXPECT_FALSE(model.items.at(model.ids.rule).checked);
  EXPECT_TRUE(model.items.at(model.ids.rule).enabled);
  EXPECT_TRUE(model.items.at(model.ids.system_proxy).checked);
  EXPECT_TRUE(model.items.at(model.ids.tun).checked);
  EXPECT_FALSE(model.items.at(model.ids.off).checked);

  state.running = false;
  apply_tray_state(model, state, bridge);
  EXPECT_FALSE(model.items.at(model.ids.global).checked);
  EXPECT_FALSE(model.items.at(model.ids.tun).enabled);
  EXPECT_EQ(labels_under(model, model.ids.nodes),
            (std::vector<std::string>{"The current route has no manually selectable group",
                                      "Refresh node menu"}));
  EXPECT_FALSE(model.items.at(model.items.at(model.ids.nodes).children.back()).enabled);
}

TEST(TrayMenu, RatesShowInTitleTooltipAndSpeedLine) {
  EXPECT_EQ(format_rate(524288), "512K/s");
  EXPECT_EQ(format_rate(1572864), "1.5M/s");
  TrayBridge bridge;
  TrayModel model = build_tray_menu(Language::english, bridge);
  TrayState state = running_state();
  state.rates = TrayRates{1048575, 1048576};
  apply_tray_state(model, state, bridge);
  EXPECT_EQ(model.title, "↑ 1023K/s  ↓ 1.0M/s");
  EXPECT_EQ(model.tooltip, "Vantrell · ↑ 1023K/s  ↓ 1.0M/s");
  EXPECT_EQ(model.items.at(model.ids.speed).label, "↑ 1023K/s  ↓ 1.0M/s");
}

TEST(TrayMenu, LargeGroupsAreCutAndLockedGroupsCannotBeChosen) {
  TrayBridge bridge;
  TrayModel model = build_tray_menu(Language::english, bridge);
  auto nodes = std::make_shared<TrayNodes>();
  nodes->group = "Proxy";
  for (int i = 0; i < 200; ++i)
    nodes->nodes.push_back("node_" + std::to_string(i));
  nodes->selected = "node_3";
  nodes->total = 350;
  TrayState state = running_state();
  state.nodes = nodes;
  apply_tray_state(model, state, bridge);
  const auto labels = labels_under(model, model.ids.nodes);
  ASSERT_EQ(labels.size(), 202u);
  EXPECT_EQ(labels[200], "Open the Proxies page for more nodes");
  EXPECT_EQ(labels[201], "Refresh node menu");
  EXPECT_EQ(model.items.at(model.ids.nodes).label, "Nodes · Proxy");
  EXPECT_TRUE(model.items.at(model.node_items[3]).checked);
  EXPECT_EQ(command_of(bridge, model.node_items[7]),
            TrayCommand(tray_command::SelectNode{"Proxy", "node_7"}));

  // The same list again changes nothing; a new selection only moves the mark.
  EXPECT_FALSE(apply_tray_state(model, state, bridge).layout);
  auto moved = std::make_shared<TrayNodes>(*nodes);
  moved->selected = "node_9";
  state.nodes = moved;
  const TrayChanges changes = apply_tray_state(model, state, bridge);
  EXPECT_TRUE(changes.layout);  // a different list is rebuilt

  auto locked = std::make_shared<TrayNodes>(*nodes);
  locked->locked = true;
  state.nodes = locked;
  apply_tray_state(model, state, bridge);
  EXPECT_EQ(model.items.at(model.ids.nodes).label, "Nodes · Proxy · Locked");
  for (auto id : model.node_items)
    EXPECT_FALSE(model.items.at(id).enabled);
  // Old node entries left the table with their items.
  std::size_t select_rows = 0;
  for (const auto& row : bridge.table())
    select_rows += std::holds_alternative<tray_command::SelectNode>(row.second);
  EXPECT_EQ(select_rows, 200u);
}

TEST(TrayMenu, ALanguageSwitchRelabelsEveryItem) {
  TrayBridge bridge;
  TrayModel model = build_tray_menu(Language::english, bridge);
  TrayState state = running_state();
  state.language = Language::chinese;
  const TrayChanges changes = apply_tray_state(model, state, bridge);
  EXPECT_TRUE(changes.layout);
  EXPECT_EQ(labels_under(model, 0),
            (std::vector<std::string>{"显示窗口", "运行模式", "代理模式", "节点",
                                      "托盘速度显示已关闭", "退出"}));
  EXPECT_EQ(labels_under(model, model.ids.proxy),
            (std::vector<std::string>{"系统代理", "TUN 模式", "关闭"}));
}

TEST(TrayConnection, PublishesOnlyRealChangesUnlessForced) {
  auto channel = std::make_shared<TrayStateChannel>();
  int stops = 0;
  {
    TrayConnection connection(channel, [&] { ++stops; });
    const TrayStatus status{"rule", true, false, true};
    connection.publish_tray_state(status, Language::english, false);
    EXPECT_EQ(connection.version(), 1u);
    connection.publish_tray_state(status, Language::english, false);
    EXPECT_EQ(connection.version(), 1u);
    connection.publish_tray_state(status, Language::english, true);
    EXPECT_EQ(connection.version(), 2u);
    connection.set_tray_speeds(TrayRates{1, 2});
    connection.set_tray_speeds(TrayRates{1, 2});
    EXPECT_EQ(connection.version(), 3u);
    connection.set_tray_nodes(std::make_shared<TrayNodes>());
    EXPECT_NE(connection.published().nodes, nullptr);
    connection.publish_tray_state({"rule", true, false, false}, Language::english, false);
    EXPECT_EQ(connection.published().nodes, nullptr);  // a stopped core has no nodes
  }
  EXPECT_EQ(stops, 1);
  EXPECT_TRUE(channel->closed);
}

TEST(TrayStartupRecord, DiagnosticsCutErrorsAndReportTheLimit) {
  EXPECT_EQ(std::chrono::milliseconds(tray_start_limit(true)).count(), 240000);
  EXPECT_EQ(std::chrono::milliseconds(tray_start_limit(false)).count(), 180000);
  std::string long_text;
  for (int i = 0; i < 600; ++i)
    long_text += "托";
  EXPECT_EQ(first_512_chars(long_text).size(), 512u * 3);
  EXPECT_EQ(first_512_chars("short"), "short");

  TrayStartup record;
  const auto now = std::chrono::steady_clock::now();
  record.started = now - std::chrono::milliseconds(1500);
  record.timeout = std::chrono::milliseconds(180000);
  record.state = "retrying";
  record.attempts = 3;
  record.last_error = "当前桌面没有可用托盘宿主";
  const auto json = tray_startup_diagnostics_json(record, now);
  EXPECT_EQ(json,
            core::JsonValue(core::JsonValue::Object{{"attempts", 3u},
                                                    {"complete", false},
                                                    {"elapsed_ms", 1500u},
                                                    {"first_error", nullptr},
                                                    {"last_error", "当前桌面没有可用托盘宿主"},
                                                    {"started_unix_ms", 0u},
                                                    {"state", "retrying"},
                                                    {"timeout_ms", 180000u}}));
}

}  // namespace
}  // namespace vantrell::shell
