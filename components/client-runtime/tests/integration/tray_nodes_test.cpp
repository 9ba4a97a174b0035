// The tray's node menu from a running stand-in core: the walk from the
// routing mode's starting point through the groups' current choices to the
// first selector group with members.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <fmt/format.h>

#include "client-core/config/settings_store.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/tray_nodes.hpp"
#include "engine_harness.hpp"

namespace vantrell::runtime::test {
namespace {

namespace control = core::control;

struct TrayWalkCase {
  const char* name;
  std::string profile;
  std::string mode;
  std::optional<control::Nodes> expected;
};

std::string socks_nodes(int count) {
  std::string out = "proxies:\n";
  for (int i = 0; i < count; ++i)
    out +=
        fmt::format("  - {{name: n{}, type: socks5, server: 127.0.0.1, port: {}}}\n", i, 1000 + i);
  return out;
}

std::string member_list(int count) {
  std::string out;
  for (int i = 0; i < count; ++i)
    out += fmt::format("{}n{}", i ? ", " : "", i);
  return out;
}

std::vector<std::string> names(int count) {
  std::vector<std::string> out;
  for (int i = 0; i < count; ++i)
    out.push_back(fmt::format("n{}", i));
  return out;
}

const std::string kChain = socks_nodes(2) +
                           "proxy-groups:\n"
                           "  - {name: 自动, type: url-test, proxies: [节点选择], url: "
                           "'http://127.0.0.1/', interval: 300}\n"
                           "  - {name: 节点选择, type: select, proxies: [n0, n1]}\n"
                           "rules:\n  - MATCH,自动\n";

class TrayNodes : public EngineHarness, public ::testing::WithParamInterface<TrayWalkCase> {};

TEST_P(TrayNodes, WalksTheRoute) {
  testing::write_text(resources() / "default.yaml", GetParam().profile);
  Engine& engine = open();
  engine.settings.run_mode = GetParam().mode;
  ASSERT_TRUE(core::save_settings(data(), engine.settings));
  ASSERT_TRUE(run(start_engine(engine))) << ::testing::PrintToString(log());
  auto nodes = run(tray_nodes(engine));
  ASSERT_TRUE(nodes) << nodes.error().chain_text();
  EXPECT_EQ(*nodes, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrayNodes,
    ::testing::Values(
        TrayWalkCase{"MatchTargetsASelector",
                     socks_nodes(2) +
                         "proxy-groups:\n  - {name: 节点选择, type: select, proxies: [n0, n1]}\n"
                         "rules:\n  - MATCH,节点选择\n",
                     "rule", control::Nodes{"节点选择", "n0", {"n0", "n1"}, 2, false}},
        TrayWalkCase{"AutomaticGroupLeadsToASelector", kChain, "rule",
                     control::Nodes{"节点选择", "n0", {"n0", "n1"}, 2, false}},
        TrayWalkCase{"DirectModeGivesNothing", kChain, "direct", std::nullopt},
        TrayWalkCase{"GlobalModeStartsAtGlobal", kChain, "global",
                     control::Nodes{"GLOBAL",
                                    "DIRECT",
                                    {"DIRECT", "REJECT", "自动", "节点选择", "n0", "n1"},
                                    6,
                                    false}},
        TrayWalkCase{"AtMostTwoHundredNames",
                     socks_nodes(350) + "proxy-groups:\n  - {name: 大组, type: select, proxies: [" +
                         member_list(350) + "]}\nrules:\n  - MATCH,大组\n",
                     "rule", control::Nodes{"大组", "n0", names(200), 350, false}},
        TrayWalkCase{"BuiltinPolicyGivesNothing",
                     socks_nodes(1) +
                         "proxy-groups:\n  - {name: 节点选择, type: select, proxies: [n0]}\n"
                         "rules:\n  - MATCH,DIRECT\n",
                     "rule", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantrell::runtime::test
