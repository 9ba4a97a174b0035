// The home page from snapshot fixtures, in this process (offscreen): the
// status card's texts and power button, the two mode switches and what
// they send, the node chooser, the traffic tiles (updated in place), the
// live connections and their empty state, the network card's buttons, the
// kept scroll position and art mode; pictures of each look are saved.

#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "main_window_session.hpp"

namespace vantrell::ui::testing {
namespace {

using protocol::UiAction;

class HomePage : public MainWindowSession {
 protected:
  // A window tall enough for the whole page.
  protocol::host_message::Init initial_message() override {
    auto init = valid_init();
    init.window_width = 1100.0f;
    init.window_height = 1200.0f;
    return init;
  }

  // The texts of every item with `object_name`.
  std::vector<std::string> texts_of(const char* object_name) {
    std::vector<std::string> out;
    std::vector<QQuickItem*> pending{window->handle()->contentItem()};
    while (!pending.empty()) {
      QQuickItem* item = pending.back();
      pending.pop_back();
      if (item->objectName() == QLatin1String(object_name))
        out.push_back(item->property("text").toString().toStdString());
      for (QQuickItem* child : item->childItems())
        pending.push_back(child);
    }
    return out;
  }

  // The connection rows from the top, once the list has placed them.
  std::vector<QQuickItem*> connection_rows() {
    auto rows = items_of("ActiveConnectionRow");
    const auto top = [](QQuickItem* row) { return row->mapToScene({0, 0}).y(); };
    pump_until([&] {
      for (std::size_t i = 0; i + 1 < rows.size(); ++i)
        for (std::size_t j = i + 1; j < rows.size(); ++j)
          if (top(rows[i]) == top(rows[j])) return false;
      return true;
    });
    std::sort(rows.begin(), rows.end(),
              [&](QQuickItem* a, QQuickItem* b) { return top(a) < top(b); });
    return rows;
  }

  std::string text_of(const char* object_name) {
    QQuickItem* item = named(object_name);
    EXPECT_NE(item, nullptr) << object_name;
    return item ? item->property("text").toString().toStdString() : std::string();
  }

  // The value text of a traffic tile.
  std::string tile_value(const char* tile) {
    QQuickItem* item = named(tile);
    EXPECT_NE(item, nullptr) << tile;
    return item ? item->property("value").toString().toStdString() : std::string();
  }

  // Waits until the colour transitions have settled (the proxy is on in
  // these looks: the power button in the primary colour, the status word
  // in the success colour), then saves the window's picture.
  void save_settled_picture(const std::string& name) {
    QObject* theme = theme_global(*window);
    QQuickItem* power = named("home_power_button");
    QQuickItem* status = named("home_status_text");
    ASSERT_NE(power, nullptr);
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(pump_until([&] {
      return power->property("background").value<QColor>() ==
                 theme->property("primary").value<QColor>() &&
             status->property("color").value<QColor>() ==
                 theme->property("success").value<QColor>() &&
             power->opacity() == 1.0;
    }));
    save_picture(name);
  }

  void save_picture(const std::string& name) {
    const std::filesystem::path dir(VANTRELL_SCREENSHOT_DIR);
    std::filesystem::create_directories(dir);
    EXPECT_TRUE(window->handle()->grabWindow().save(
        QString::fromStdString((dir / ("home-" + name + ".png")).string())));
  }

  // The option labels of a mode switch and the one it highlights.
  std::vector<std::string> options_of(const char* name) {
    std::vector<std::string> out;
    QQuickItem* track = named(name);
    EXPECT_NE(track, nullptr) << name;
    if (track == nullptr) return out;
    for (const QVariant& option : track->property("options").toList())
      out.push_back(option.toString().toStdString());
    return out;
  }
};

// ---- the status card in each state ----------------------------------------------

struct StatusCase {
  const char* name;
  std::vector<std::string> fixtures;
  bool core_running;
  std::int32_t proxy_mode;
  const char* status;     // the status line
  const char* mode_line;  // the proxy mode line
  const char* power;      // the power button's accessible label
  UiAction code;          // what the power button sends
  const char* id;
};

void PrintTo(const StatusCase& c, std::ostream* out) {
  *out << c.name;
}

class StatusCard : public HomePage, public ::testing::WithParamInterface<StatusCase> {};

TEST_P(StatusCard, ShowsTheStateAndThePowerButtonActs) {
  const auto& c = GetParam();
  show(c.fixtures, [&](auto& s) {
    s.core_running = c.core_running;
    s.proxy_mode_index = c.proxy_mode;
  });
  EXPECT_EQ(text_of("home_status_text"), c.status);
  EXPECT_EQ(text_of("proxy_mode_line"), c.mode_line);
  QQuickItem* power = named("home_power_button");
  ASSERT_NE(power, nullptr);
  EXPECT_EQ(power->property("label").toString().toStdString(), c.power);
  EXPECT_EQ(power->width(), 56.0);
  // The mode switches need a running core.
  EXPECT_EQ(named("routing_mode_switch")->isEnabled(), c.core_running);
  EXPECT_EQ(named("proxy_mode_switch")->isEnabled(), c.core_running);

  click_item(power);
  const auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, c.code);
  EXPECT_EQ(action->id, c.id);
}

INSTANTIATE_TEST_SUITE_P(States, StatusCard,
                         ::testing::Values(StatusCase{"connected_en",
                                                      {"home.snapshot", "home.en.snapshot"},
                                                      true,
                                                      0,
                                                      "● Connected",
                                                      "System proxy · Route by current rules",
                                                      "Disable proxy",
                                                      UiAction::start_core,
                                                      ""},
                                           StatusCase{"tun_zh",
                                                      {"home.snapshot", "home.zh.snapshot"},
                                                      true,
                                                      1,
                                                      "● 已连接",
                                                      "TUN  ·  全局网络接管",
                                                      "关闭代理",
                                                      UiAction::start_core,
                                                      ""},
                                           StatusCase{"proxy_off_en",
                                                      {"home.snapshot", "home.en.snapshot"},
                                                      true,
                                                      2,
                                                      "● Proxy off",
                                                      "System network",
                                                      "Retry",
                                                      UiAction::start_core,
                                                      ""},
                                           StatusCase{"stopped_en",
                                                      {"home.snapshot", "home.en.snapshot"},
                                                      false,
                                                      0,
                                                      "● Core stopped",
                                                      "Start the core to connect",
                                                      "Enable proxy",
                                                      UiAction::choose_proxy_mode,
                                                      "2"},
                                           StatusCase{"stopped_proxy_off_zh",
                                                      {"home.snapshot", "home.zh.snapshot"},
                                                      false,
                                                      2,
                                                      "● 内核未启动",
                                                      "启动内核以恢复连接",
                                                      "连接代理",
                                                      UiAction::choose_proxy_mode,
                                                      "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomePage, PowerButtonIsInertWhileBusyOrUnderADialog) {
  for (const auto& adjust : std::vector<std::function<void(protocol::ContractSnapshot&)>>{
           [](auto& s) { s.backend_busy = true; }, [](auto& s) { s.dialog_kind = 3; }}) {
    show({"home.snapshot"}, adjust);
    QQuickItem* power = named("home_power_button");
    ASSERT_NE(power, nullptr);
    EXPECT_TRUE(pump_until([&] { return power->opacity() == 0.45; }));
    click_item(power);
    EXPECT_TRUE(pending_actions().empty());
  }
}

// ---- the mode switches -----------------------------------------------------------

struct ModeCase {
  const char* option;  // the option's element id
  UiAction code;
  const char* id;
};

class ModeSwitch : public HomePage, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeSwitch, SendsTheChosenIndex) {
  const auto& c = GetParam();
  show({"home.snapshot", "home.en.snapshot"});
  click(c.option);
  const auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, c.code);
  EXPECT_EQ(action->id, c.id);
  EXPECT_EQ(action->value, "");
}

INSTANTIATE_TEST_SUITE_P(
    Options, ModeSwitch,
    ::testing::Values(ModeCase{"button:Rules", UiAction::choose_routing_mode, "0"},
                      ModeCase{"button:Global", UiAction::choose_routing_mode, "1"},
                      ModeCase{"button:Direct", UiAction::choose_routing_mode, "2"},
                      ModeCase{"button:System proxy", UiAction::choose_proxy_mode, "0"},
                      ModeCase{"button:TUN", UiAction::choose_proxy_mode, "1"},
                      ModeCase{"button:Off", UiAction::choose_proxy_mode, "2"}));

TEST_F(HomePage, SwitchesFollowTheSnapshotAndTheLanguage) {
  show({"home.snapshot", "home.zh.snapshot"});
  EXPECT_EQ(options_of("routing_mode_switch"), (std::vector<std::string>{"规则", "全局", "直连"}));
  EXPECT_EQ(options_of("proxy_mode_switch"), (std::vector<std::string>{"系统代理", "TUN", "关闭"}));
  // The page never moves the highlight itself: the snapshot does.
  click("button:全局");
  ASSERT_TRUE(sent_action().has_value());
  EXPECT_EQ(named("routing_mode_switch")->property("selected_index").toInt(), 0);
  show({"home.snapshot", "home.en.snapshot"}, [](auto& s) { s.routing_mode_index = 1; });
  EXPECT_EQ(named("routing_mode_switch")->property("selected_index").toInt(), 1);
  EXPECT_EQ(options_of("routing_mode_switch"),
            (std::vector<std::string>{"Rules", "Global", "Direct"}));
  EXPECT_EQ(options_of("proxy_mode_switch"),
            (std::vector<std::string>{"System proxy", "TUN", "Off"}));
}

TEST_F(HomePage, SwitchesAreLockedByClaudeProtection) {
  show({"home.snapshot"}, [](auto& s) { s.claude_protection_on = true; });
  EXPECT_FALSE(named("routing_mode_switch")->isEnabled());
  EXPECT_FALSE(named("proxy_mode_switch")->isEnabled());
  click("button:TUN");
  EXPECT_TRUE(pending_actions().empty());
}

// ---- node chooser and traffic ----------------------------------------------------

TEST_F(HomePage, NodeChooserOpensTheProxiesPage) {
  show({"home.snapshot", "home.en.snapshot"});
  EXPECT_EQ(text_of("node_name"), "🇯🇵 Tokyo 03");
  show({"home.snapshot", "home.en.snapshot"}, [](auto& s) {
    s.active_node_name = protocol::SharedString("");
    s.core_running = false;
  });
  EXPECT_EQ(text_of("node_name"), "Choose a node");
  click_item(named("node_chooser"));
  const auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::navigate_page);
  EXPECT_EQ(action->id, "1");
}

TEST_F(HomePage, TrafficTilesUpdateInPlace) {
  show({"home.snapshot", "home.en.snapshot"});
  QQuickItem* download = named("download_tile");
  ASSERT_NE(download, nullptr);
  EXPECT_EQ(tile_value("download_tile"), "1.2 MB/s");
  EXPECT_EQ(tile_value("upload_tile"), "86 KB/s");
  EXPECT_EQ(tile_value("connections_tile"), "5");
  EXPECT_EQ(tile_value("downloaded_tile"), "348 MB");
  EXPECT_EQ(download->property("detail").toString().toStdString(), "Total 348 MB");
  const auto rows_before = items_of("ActiveConnectionRow");
  ASSERT_EQ(rows_before.size(), 3u);

  // The next second's figures: the same items show the new texts.
  show({"home.snapshot", "home.en.snapshot"}, [](auto& s) {
    s.download_rate_text = protocol::SharedString("2.5 MB/s");
    s.download_total_text = protocol::SharedString("351 MB");
    auto& rows = s.connection_rows.write().rows();
    rows[0].download_total = protocol::SharedString("13.0 MB");
  });
  EXPECT_EQ(named("download_tile"), download) << "the tile was not re-created";
  EXPECT_EQ(tile_value("download_tile"), "2.5 MB/s");
  EXPECT_EQ(download->property("detail").toString().toStdString(), "Total 351 MB");
  EXPECT_EQ(items_of("ActiveConnectionRow"), rows_before) << "the rows were not re-created";

  // A stopped core shows dashes and no connections, but keeps the totals.
  show({"home.snapshot", "home.zh.snapshot"}, [](auto& s) { s.core_running = false; });
  EXPECT_EQ(tile_value("download_tile"), "—");
  EXPECT_EQ(tile_value("upload_tile"), "—");
  EXPECT_EQ(tile_value("connections_tile"), "0");
  EXPECT_EQ(tile_value("downloaded_tile"), "348 MB");
  EXPECT_EQ(named("upload_tile")->property("detail").toString().toStdString(), "累计 21.4 MB");
}

TEST_F(HomePage, TrafficTilesWrapOnANarrowWindow) {
  // 1100 wide: the page slot is 1100 - 216 - 48 = 836, one row of four.
  show({"home.snapshot"});
  EXPECT_EQ(named("upload_tile")->y(), named("download_tile")->y());
  EXPECT_EQ(named("downloaded_tile")->y(), named("download_tile")->y());
  // 880 wide: 880 - 216 - 48 = 616 < 680, two rows of two.
  window->handle()->setWidth(880);
  EXPECT_TRUE(
      pump_until([&] { return named("connections_tile")->y() > named("download_tile")->y(); }));
  EXPECT_EQ(named("connections_tile")->x(), named("download_tile")->x());
}

// ---- live connections ------------------------------------------------------------

TEST_F(HomePage, ShowsThreeConnectionsAndOpensTheConnectionsPage) {
  show({"home.snapshot", "home.en.snapshot"});
  const auto rows = connection_rows();
  ASSERT_EQ(rows.size(), 3u) << "five connections, three shown";
  EXPECT_EQ(rows.front()->property("host").toString().toStdString(), "www.google.com:443");
  EXPECT_EQ(rows.front()->property("details").toString().toStdString(),
            "DomainSuffix(google.com) · Proxy → Tokyo 03");
  EXPECT_EQ(rows.front()->property("upload").toString().toStdString(), "48 KB");
  EXPECT_EQ(rows.back()->property("host").toString().toStdString(), "223.5.5.5:53");
  int separators = 0;
  for (QQuickItem* row : rows)
    separators += row->property("separator").toBool() ? 1 : 0;
  EXPECT_EQ(separators, 2) << "between the rows only";
  EXPECT_EQ(named("connections_empty_line"), nullptr);
  EXPECT_EQ(text_of("connections_view_all"), "5 ›");

  click_item(rows.back());
  auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::navigate_page);
  EXPECT_EQ(action->id, "3");
  click("button:5 ›");
  action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->id, "3");
}

struct EmptyCase {
  const char* name;
  std::vector<std::string> fixtures;
  bool core_running;
  const char* count;
  const char* line;
};

void PrintTo(const EmptyCase& c, std::ostream* out) {
  *out << c.name;
}

class EmptyConnections : public HomePage, public ::testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyConnections, SaysWhyTheListIsEmpty) {
  const auto& c = GetParam();
  show(c.fixtures, [&](auto& s) {
    s.core_running = c.core_running;
    s.connection_count_text = protocol::SharedString(c.count);
    if (std::string(c.name) != "stopped_with_rows_en") s.connection_rows.write().rows().clear();
  });
  EXPECT_TRUE(items_of("ActiveConnectionRow").empty());
  EXPECT_EQ(text_of("connections_empty_line"), c.line);
}

INSTANTIATE_TEST_SUITE_P(
    States, EmptyConnections,
    ::testing::Values(
        EmptyCase{"stopped_with_rows_en",
                  {"home.snapshot", "home.en.snapshot"},
                  false,
                  "5",
                  "Start the core to view live connections"},
        EmptyCase{"none_zh", {"home.snapshot", "home.zh.snapshot"}, true, "0", "暂无活跃连接"},
        EmptyCase{"count_only_en",
                  {"home.snapshot", "home.en.snapshot"},
                  true,
                  "7",
                  "7 active connections · View all"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(HomePage, EmptyStateWithoutProfiles) {
  // A first start: nothing configured, the core not running, no node.
  show({"core-stopped.snapshot", "english.snapshot"});
  EXPECT_EQ(text_of("node_name"), "Choose a node");
  EXPECT_EQ(text_of("connections_empty_line"), "Start the core to view live connections");
  EXPECT_EQ(tile_value("download_tile"), "—");
  EXPECT_TRUE(items_of("NetworkInfoEntry").empty());
  save_picture("empty-en-light");
}

// ---- the network card ------------------------------------------------------------

TEST_F(HomePage, NetworkCardShowsTheOverviewAndSendsItsActions) {
  show({"home.snapshot", "home.en.snapshot"});
  EXPECT_EQ(items_of("NetworkInfoEntry").size(), 4u);
  EXPECT_EQ(items_of("ServiceStatusEntry").size(), 4u);
  EXPECT_EQ(text_of("network_summary"), "3 of 4 services reachable");
  click("overview-privacy");
  auto action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::toggle_ip_visibility);
  click("overview-refresh3");
  action = sent_action();
  ASSERT_TRUE(action.has_value());
  EXPECT_EQ(action->code, UiAction::recheck_network);

  // Hidden address: the value reads "Hidden"; a running check blocks re-checks.
  show({"home.snapshot", "home.en.snapshot"}, [](auto& s) {
    s.overview_rows.write().rows()[0].flag_2 = true;
    s.overview_checking = true;
  });
  const auto values = texts_of("info_value");
  EXPECT_NE(std::find(values.begin(), values.end(), "Hidden"), values.end());
  EXPECT_EQ(std::find(values.begin(), values.end(), "203.0.113.24"), values.end());
  click("overview-refresh3");
  EXPECT_TRUE(pending_actions().empty());
}

// ---- scroll position and art mode -------------------------------------------------

TEST_F(HomePage, KeepsItsScrollPositionWithinRange) {
  // A low window: the column scrolls.
  window->handle()->setHeight(560);
  show({"home.snapshot", "home.en.snapshot"});
  QQuickItem* area = named("home_scroll_area");
  ASSERT_NE(area, nullptr);
  QObject& state = app_state();
  state.setProperty("scroll_offset_2", -100000.0);
  EXPECT_TRUE(pump_until([&] { return state.property("scroll_offset_2").toDouble() > -100000.0; }));
  const double lowest = state.property("scroll_offset_2").toDouble();
  EXPECT_LT(lowest, 0.0);
  EXPECT_DOUBLE_EQ(area->property("contentY").toDouble(), -lowest);

  // Away and back: the new page opens at the same place.
  show({"home.snapshot", "home.en.snapshot"}, [](auto& s) { s.current_page = 3; });
  EXPECT_EQ(named("home_scroll_area"), nullptr);
  show({"home.snapshot", "home.en.snapshot"});
  area = named("home_scroll_area");
  ASSERT_NE(area, nullptr);
  EXPECT_TRUE(pump_until([&] { return area->property("contentY").toDouble() == -lowest; }));

  // A tall window fits the column: the position goes back to the top.
  window->handle()->setHeight(2400);
  EXPECT_TRUE(pump_until([&] { return state.property("scroll_offset_2").toDouble() == 0.0; }));
}

TEST_F(HomePage, ArtModeDecoratesTheCards) {
  show({"home.snapshot", "home.en.snapshot"});
  EXPECT_NE(named("status_plain_divider")->property("item").value<QObject*>(), nullptr);
  EXPECT_EQ(named("status_art_piece")->property("item").value<QObject*>(), nullptr);
  apply_test_pack(*theme_global(*window));
  EXPECT_TRUE(pump_until(
      [&] { return named("status_art_piece")->property("item").value<QObject*>() != nullptr; }));
  EXPECT_EQ(named("status_plain_divider")->property("item").value<QObject*>(), nullptr);
  QQuickItem* power = named("home_power_button");
  ASSERT_NE(power, nullptr);
  EXPECT_TRUE(pump_until([&] {
    return power->property("background").value<QColor>() == QColor("#792720");
  })) << "the pack's primary bottom while the proxy is on";
  save_picture("art-en");
}

// ---- pictures of each look ---------------------------------------------------------

struct Look {
  const char* name;
  std::vector<std::string> fixtures;
};

void PrintTo(const Look& look, std::ostream* out) {
  *out << look.name;
}

class HomeLook : public HomePage, public ::testing::WithParamInterface<Look> {};

TEST_P(HomeLook, IsDrawn) {
  show(GetParam().fixtures);
  ASSERT_EQ(items_of("HomePage").size(), 1u);
  save_settled_picture(GetParam().name);
}

INSTANTIATE_TEST_SUITE_P(
    Looks, HomeLook,
    ::testing::Values(Look{"zh-light", {"home.snapshot", "home.zh.snapshot", "light.snapshot"}},
                      Look{"zh-dark", {"home.snapshot", "home.zh.snapshot", "dark.snapshot"}},
                      Look{"en-light", {"home.snapshot", "home.en.snapshot", "light.snapshot"}},
                      Look{"en-dark", {"home.snapshot", "home.en.snapshot", "dark.snapshot"}}),
    [](const auto& info) {
      std::string name = info.param.name;
      std::replace(name.begin(), name.end(), '-', '_');
      return name;
    });

}  // namespace
}  // namespace vantrell::ui::testing
