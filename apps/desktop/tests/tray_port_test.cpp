// The tray as the controller sees it: the node menu of a reply put into the
// one group the tray shows, the status and rates published through the
// tray's connection, and what each tray click asks of the host.

#include <gtest/gtest.h>

#include "desktop/host/tray_port.hpp"

namespace vantrell::desktop::test {
namespace {

std::vector<std::string> numbered_nodes(std::size_t count) {
  std::vector<std::string> nodes;
  for (std::size_t i = 0; i < count; ++i)
    nodes.push_back("node " + std::to_string(i));
  return nodes;
}

struct NodeMenuCase {
  std::string name;
  TrayNodeMenu menu;
  // none: the tray's node list is cleared.
  std::optional<shell::TrayNodes> expected;
};

class NodeMenuAdapter : public ::testing::TestWithParam<NodeMenuCase> {};

TEST_P(NodeMenuAdapter, TheTrayShowsTheMenusFirstGroup) {
  const NodeMenuCase& c = GetParam();
  const auto nodes = tray_nodes_of(c.menu);
  if (!c.expected) {
    EXPECT_EQ(nodes, nullptr);
    return;
  }
  ASSERT_NE(nodes, nullptr);
  EXPECT_EQ(*nodes, *c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Menus, NodeMenuAdapter,
    ::testing::Values(
        NodeMenuCase{"no_group", TrayNodeMenu{}, std::nullopt},
        NodeMenuCase{"one_group",
                     TrayNodeMenu{{TrayNodeGroup{"Proxy", {"HK 01", "JP 02"}, "JP 02"}}},
                     shell::TrayNodes{"Proxy", "JP 02", {"HK 01", "JP 02"}, 2, false}},
        NodeMenuCase{"later_groups_are_not_shown",
                     TrayNodeMenu{{TrayNodeGroup{"Proxy", {"a"}, "a"},
                                   TrayNodeGroup{"Streaming", {"b", "c"}, "c"}}},
                     shell::TrayNodes{"Proxy", "a", {"a"}, 1, false}},
        NodeMenuCase{"nothing_selected_checks_nothing",
                     TrayNodeMenu{{TrayNodeGroup{"Proxy", {"a", "b"}, std::nullopt}}},
                     shell::TrayNodes{"Proxy", "", {"a", "b"}, 2, false}},
        NodeMenuCase{"an_empty_group_stays_a_group",
                     TrayNodeMenu{{TrayNodeGroup{"Proxy", {}, std::nullopt}}},
                     shell::TrayNodes{"Proxy", "", {}, 0, false}},
        NodeMenuCase{"locked_by_the_protection",
                     TrayNodeMenu{{TrayNodeGroup{"Claude", {"US 1"}, "US 1", true}}},
                     shell::TrayNodes{"Claude", "US 1", {"US 1"}, 1, true}},
        NodeMenuCase{"exactly_200_nodes",
                     TrayNodeMenu{{TrayNodeGroup{"Big", numbered_nodes(200), "node 199"}}},
                     shell::TrayNodes{"Big", "node 199", numbered_nodes(200), 200, false}},
        NodeMenuCase{"350_nodes_show_200_and_count_all",
                     TrayNodeMenu{{TrayNodeGroup{"Big", numbered_nodes(350), "node 300"}}},
                     shell::TrayNodes{"Big", "node 300", numbered_nodes(200), 350, false}}),
    [](const ::testing::TestParamInfo<NodeMenuCase>& info) { return info.param.name; });

class TrayPortOverConnection : public ::testing::Test {
 protected:
  TrayPortOverConnection()
      : channel(std::make_shared<shell::TrayStateChannel>()),
        port(shell_tray_port(shell::TrayConnection(channel, [this] { ++stops; }))) {}

  shell::TrayState published() const {
    std::lock_guard lock(channel->mutex);
    return channel->value;
  }
  std::uint64_t version() const {
    std::lock_guard lock(channel->mutex);
    return channel->version;
  }

  std::shared_ptr<shell::TrayStateChannel> channel;
  int stops = 0;
  std::shared_ptr<TrayPort> port;
};

TEST_F(TrayPortOverConnection, PublishesTheStatusRatesAndNodes) {
  StatusSnapshot status;
  status.running = true;
  status.mode = "global";
  status.tun = true;
  status.upload_rate = 1048575;
  status.download_rate = 1048576;
  port->update_menu(status, core::Language::english, false);
  port->set_speed(status);
  port->set_node_menu(TrayNodeMenu{{TrayNodeGroup{"Proxy", {"a", "b"}, "b"}}});
  shell::TrayState state = published();
  EXPECT_EQ(state.mode, "global");
  EXPECT_TRUE(state.running);
  EXPECT_TRUE(state.tun);
  EXPECT_FALSE(state.system_proxy);
  EXPECT_EQ(state.language, core::Language::english);
  EXPECT_EQ(state.rates, (shell::TrayRates{1048575, 1048576}));
  ASSERT_NE(state.nodes, nullptr);
  EXPECT_EQ(state.nodes->selected, "b");

  // The speed line goes with the setting, the node list with the core.
  port->set_speed(std::nullopt);
  port->update_menu(std::nullopt, core::Language::english, false);
  state = published();
  EXPECT_FALSE(state.rates.has_value());
  EXPECT_FALSE(state.running);
  EXPECT_EQ(state.nodes, nullptr);
}

TEST_F(TrayPortOverConnection, OnlyACommandRepublishesAnUnchangedStatus) {
  StatusSnapshot status;
  status.running = true;
  status.mode = "rule";
  port->update_menu(status, core::Language::chinese, false);
  const auto before = version();
  port->update_menu(status, core::Language::chinese, false);
  EXPECT_EQ(version(), before);
  port->update_menu(status, core::Language::chinese, true);
  EXPECT_GT(version(), before);
}

TEST_F(TrayPortOverConnection, DroppingThePortStopsTheTray) {
  port.reset();
  EXPECT_EQ(stops, 1);
  std::lock_guard lock(channel->mutex);
  EXPECT_TRUE(channel->closed);
}

}  // namespace
}  // namespace vantrell::desktop::test
