// The routing mode, proxy mode and TUN switches against the stand-in core:
// the core and settings.json change together or not at all, a failing step
// puts the previous mode back, the host check after TUN repeats before it
// gives up, node selections survive the restart that TUN authorisation
// needs, and the protection locks and node walk refuse what they must.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../json_fixtures.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/controller/operations.hpp"
#include "client-runtime/engine/network_modes.hpp"
#include "client-runtime/engine/proxy_mode.hpp"
#include "client-runtime/engine/routing_mode.hpp"
#include "client-runtime/engine/switches.hpp"
#include "client-runtime/engine/system_proxy.hpp"
#include "running_core.hpp"

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;
using core::JsonValue;
using core::ProxyMode;
using ::testing::ElementsAre;

const JsonValue kTun = json(R"({"interface":"Meta","kind":"tun","state":"observed"})");
const JsonValue kEth0 = json(R"({"interface":"eth0","kind":"other","state":"observed"})");

// Recorded facts of a host with an IPv6 uplink whose routes, for `family`
// ("ipv4", "ipv6" or none), leave through eth0; the others go through TUN.
JsonValue facts_bypassing(std::string_view family) {
  JsonValue facts = host_facts("ipv6_uplink_bypass.json");
  for (const char* f : {"ipv4", "ipv6"}) {
    const JsonValue& route = f == family ? kEth0 : kTun;
    facts.as_object()[f] = route;
    facts.as_object()["tcp_uid_samples"].as_array()[0].as_object()[f] = route;
  }
  return facts;
}

// The engine's own modes with the host inspection played from recorded
// facts: the given ones in turn, the last one repeated.
class RecordedHost final : public EngineNetworkModes {
 public:
  std::vector<JsonValue> facts{facts_bypassing("")};
  int inspections = 0;

  boost::asio::awaitable<JsonValue> inspect_host(Engine&) override {
    const std::size_t i = std::min<std::size_t>(inspections++, facts.size() - 1);
    co_return facts[i];
  }
};

class NetworkModesTest : public RunningCore {
 protected:
  Engine& start_core() {
    EngineOptions o = options();
    o.network = host_;
    return start(std::move(o));
  }
  JsonValue configs(Engine& engine) {
    return run(core::controller::controller_get<JsonValue>(engine.controller, "configs")).value();
  }
  std::string core_mode(Engine& engine) { return configs(engine).find("mode")->as_string(); }
  bool core_tun(Engine& engine) { return tun_enable_flag(configs(engine)); }
  core::Settings saved() const { return core::load_settings(data()).value(); }
  std::string now_of(Engine& engine, const std::string& group) {
    return run(core::controller::get_proxy(engine.controller, group)).value().now.str();
  }
  std::size_t count(const std::string& request) const {
    std::vector<std::string> all = requests();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), request));
  }

  std::shared_ptr<RecordedHost> host_ = std::make_shared<RecordedHost>();
};

TEST_F(NetworkModesTest, TheRoutingModeChangesInTheCoreAndTheSettingsTogether) {
  Engine& engine = start_core();
  ASSERT_TRUE(run(set_routing_mode(engine, "global")));
  EXPECT_EQ(core_mode(engine), "global");
  EXPECT_EQ(saved().run_mode, "global");
  EXPECT_EQ(engine.settings.run_mode, "global");
  // The mode already set is patched and saved again.
  const std::size_t patches = count("PATCH /configs");
  ASSERT_TRUE(run(change_routing_mode(engine, "global")));
  EXPECT_EQ(count("PATCH /configs"), patches + 1);
  EXPECT_FALSE(fs::exists(data() / "profile-transaction.json"));
}

TEST_F(NetworkModesTest, ARefusedRoutingModePutsTheCoreAndTheFileBack) {
  Engine& engine = start_core();
  set_faults(R"({"patch_refused":{"mode":500}})");
  core::Result<void> refused = run(set_routing_mode(engine, "direct"));
  ASSERT_FALSE(refused);
  // The way back was refused too; the file came back.
  EXPECT_EQ(
      refused.error().message(),
      "运行模式保存失败；运行状态恢复：mihomo API 返回 500 Internal Server Error；文件恢复：成功");
  EXPECT_EQ(refused.error().cause()->message(), "mihomo API 返回 500 Internal Server Error");
  EXPECT_EQ(saved().run_mode, "rule");
  EXPECT_EQ(engine.settings.run_mode, "rule");
  set_faults("{}");
  EXPECT_EQ(core_mode(engine), "rule");
  EXPECT_FALSE(fs::exists(data() / "profile-transaction.json"));
}

TEST_F(NetworkModesTest, ModesAreExactAndLockedDuringProtection) {
  Engine& engine = start_core();
  for (const char* mode : {"Rule", "RULE", "rule ", ""})
    EXPECT_EQ(run(apply_mode_value(engine, mode)).error().message(), "模式无效") << mode;
  EXPECT_FALSE(run(set_routing_mode(engine, "Rule")));
  EXPECT_EQ(saved().run_mode, "rule");

  core::Protection protection;
  protection.node = "hk-1";
  engine.settings.claude_protection = protection;
  EXPECT_EQ(run(set_routing_mode(engine, "global")).error().message(),
            "Claude 保护已锁定当前运行模式，请先关闭保护再切换模式");
  EXPECT_EQ(run(select_node(engine, "Proxy", "jp-1")).error().message(),
            "Claude 保护已锁定当前节点，请先关闭保护再切换节点");
  EXPECT_EQ(run(change_proxy_mode(engine, ProxyMode::tun)).error().message(),
            "Claude 保护正在接管 TUN，请先在 A÷检测中关闭保护");
  EXPECT_EQ(core_mode(engine), "rule");
}

TEST_F(NetworkModesTest, SystemProxyThenTunThenOff) {
  Engine& engine = start_core();
  ASSERT_TRUE(run(change_proxy_mode(engine, ProxyMode::system)));
  EXPECT_THAT(proxy_->enabled_ports, ElementsAre(engine.settings.mixed_port));
  EXPECT_TRUE(fs::exists(data() / "system-proxy.json"));
  EXPECT_EQ(saved().proxy_mode, ProxyMode::system);

  ASSERT_TRUE(run(change_proxy_mode(engine, ProxyMode::tun)));
  EXPECT_TRUE(core_tun(engine));
  EXPECT_FALSE(fs::exists(data() / "system-proxy.json"));  // removed before TUN went on
  EXPECT_EQ(host_->inspections, 1);
  EXPECT_EQ(saved().proxy_mode, ProxyMode::tun);
  EXPECT_EQ(run(current_proxy_mode(engine)).value(), ProxyMode::tun);
  const bool ipv6 = configs(engine).find("ipv6")->as_bool();
  EXPECT_EQ(log_has("[客户端] TUN 未配置 IPv6 地址（tun_ipv6_not_configured）；IPv6 接管尚未建立"),
            ipv6);

  ASSERT_TRUE(run(change_proxy_mode(engine, ProxyMode::off)));
  EXPECT_FALSE(core_tun(engine));
  EXPECT_EQ(saved().proxy_mode, ProxyMode::off);
  EXPECT_EQ(engine.settings.proxy_mode, ProxyMode::off);
}

TEST_F(NetworkModesTest, AFailingTunStartPutsTheSystemProxyBack) {
  Engine& engine = start_core();
  ASSERT_TRUE(run(change_proxy_mode(engine, ProxyMode::system)));
  set_faults(R"({"patch_refused":{"tun":500}})");
  core::Result<void> failed = run(change_proxy_mode(engine, ProxyMode::tun));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "代理模式保存失败；运行状态恢复：成功；文件恢复：成功");
  EXPECT_EQ(failed.error().cause()->message(), "代理模式切换失败，已恢复原模式");
  EXPECT_EQ(failed.error().cause()->cause()->message(),
            "TUN 切换失败；请确认内核拥有创建虚拟网卡及修改路由的权限");
  EXPECT_TRUE(fs::exists(data() / "system-proxy.json"));
  EXPECT_THAT(proxy_->enabled_ports,
              ElementsAre(engine.settings.mixed_port, engine.settings.mixed_port));
  EXPECT_EQ(saved().proxy_mode, ProxyMode::system);
  EXPECT_EQ(engine.settings.proxy_mode, ProxyMode::system);
  set_faults("{}");
  EXPECT_FALSE(core_tun(engine));
}

// The desktop's refusal comes before every other check, the protection's
// lock included, and nothing is changed or saved.
TEST_F(NetworkModesTest, ADesktopWithoutASystemProxyIsRefusedFirst) {
  Engine& engine = start_core();
  const std::string cosmic = "COSMIC 桌面暂不支持系统代理，请使用 TUN 或在应用中配置代理";
  proxy_->refusal = cosmic;
  EXPECT_EQ(run(change_proxy_mode(engine, ProxyMode::system)).error().message(), cosmic);
  core::Protection protection;
  protection.node = "hk-1";
  engine.settings.claude_protection = protection;
  EXPECT_EQ(run(change_proxy_mode(engine, ProxyMode::system)).error().message(), cosmic);
  EXPECT_TRUE(proxy_->enabled_ports.empty());
  EXPECT_FALSE(fs::exists(data() / "system-proxy.json"));
  EXPECT_EQ(saved().proxy_mode, ProxyMode::off);
  // The other modes do not ask the desktop.
  engine.settings.claude_protection.reset();
  EXPECT_TRUE(run(change_proxy_mode(engine, ProxyMode::off)));
}

TEST_F(NetworkModesTest, TunThatDoesNotTakeEffectIsReported) {
  Engine& engine = start_core();
  set_faults(R"({"tun_ignored":true})");
  EXPECT_EQ(run(switch_tun(engine, true)).error().message(),
            "TUN 状态未生效，请查看内核日志和权限");
  tun_->capable = false;
  EXPECT_EQ(run(switch_tun(engine, true)).error().message(),
            "mihomo 缺少 TUN 网络权限，请点击 TUN 模式完成授权");
  tun_->device = false;
  EXPECT_EQ(run(switch_tun(engine, true)).error().message(),
            "系统没有 /dev/net/tun，请检查 TUN 驱动；容器或 WSL 需要提供 TUN 设备");
  // Switching off needs none of them.
  EXPECT_TRUE(run(switch_tun(engine, false)));
  EXPECT_EQ(host_->inspections, 0);
}

TEST_F(NetworkModesTest, TheHostCheckWaitsForRoutesToReachTun) {
  Engine& engine = start_core();
  host_->facts = {facts_bypassing("ipv4"), facts_bypassing("ipv6"), facts_bypassing("")};
  ASSERT_TRUE(run(switch_tun(engine, true)));
  EXPECT_EQ(host_->inspections, 3);

  ASSERT_TRUE(run(switch_tun(engine, false)));
  host_->facts = {facts_bypassing("ipv4")};
  host_->inspections = 0;
  core::Result<void> bypassed = run(switch_tun(engine, true));
  ASSERT_FALSE(bypassed);
  EXPECT_EQ(host_->inspections, kHostCheckAttempts);
  EXPECT_EQ(bypassed.error().message(),
            "TUN 已开启，但当前 UID 1000 的 TCP/443 IPv4 样本仍经过 eth0；部分程序可能绕过 TUN，"
            "请导出诊断检查 UID、路由与 DNS 覆盖");
}

TEST_F(NetworkModesTest, SelectionsSurviveTheRestartForTun) {
  Engine& engine = start_core();
  ASSERT_TRUE(run(select_node(engine, "Hong Kong", "hk-2")));
  ASSERT_TRUE(run(select_node(engine, "Proxy", "jp-1")));
  ASSERT_TRUE(run(set_routing_mode(engine, "global")));
  const auto first_core = core_pid(engine);
  tun_->capable = false;
  tun_->grant_on_authorization = true;

  core::Result<void> switched = run(change_proxy_mode(engine, ProxyMode::tun));
  ASSERT_TRUE(switched) << switched.error().chain_text();
  EXPECT_EQ(tun_->authorizations, 1);
  EXPECT_NE(core_pid(engine), first_core);
  EXPECT_EQ(now_of(engine, "Hong Kong"), "hk-2");
  EXPECT_EQ(now_of(engine, "Proxy"), "jp-1");
  EXPECT_EQ(core_mode(engine), "global");
  EXPECT_TRUE(core_tun(engine));
  EXPECT_EQ(saved().proxy_mode, ProxyMode::tun);
}

// TUN is put back first, then the system proxy, which turns TUN off again:
// a state holding both ends on the system proxy.
TEST_F(NetworkModesTest, ARestoredStateWithTunAndSystemProxyEndsOnTheSystemProxy) {
  Engine& engine = start_core();
  ASSERT_TRUE(run(stop_engine(engine)));
  NetworkState state{"global", true, true, {{"Hong Kong", "hk-2"}}};
  core::Result<void> restored = run(restore_network_state(engine, state));
  ASSERT_TRUE(restored) << restored.error().chain_text();
  EXPECT_EQ(core_mode(engine), "global");
  EXPECT_EQ(now_of(engine, "Hong Kong"), "hk-2");
  EXPECT_EQ(host_->inspections, 1);  // TUN did come up
  EXPECT_FALSE(core_tun(engine));
  EXPECT_EQ(run(current_proxy_mode(engine)).value(), ProxyMode::system);
  EXPECT_THAT(proxy_->enabled_ports, ElementsAre(engine.settings.mixed_port));
}

TEST_F(NetworkModesTest, CaptureRecordsTheRunningState) {
  Engine& engine = start_core();
  ASSERT_TRUE(run(select_node(engine, "Hong Kong", "hk-2")));
  ASSERT_TRUE(run(change_proxy_mode(engine, ProxyMode::system)));
  std::optional<NetworkState> state = run(capture_network_state(engine)).value();
  ASSERT_TRUE(state);
  EXPECT_EQ(state->mode, "rule");
  EXPECT_FALSE(state->tun);
  EXPECT_TRUE(state->system_proxy);
  // Selector groups with a current node, by name; the URLTest group is not one.
  std::vector<std::string> groups;
  for (const auto& [group, node] : state->selections)
    groups.push_back(group);
  EXPECT_TRUE(std::is_sorted(groups.begin(), groups.end()));
  EXPECT_THAT(state->selections,
              ::testing::Contains(std::pair<std::string, std::string>("Hong Kong", "hk-2")));
  EXPECT_THAT(groups, ::testing::Not(::testing::Contains("Auto")));

  ASSERT_TRUE(run(stop_engine(engine)));
  EXPECT_FALSE(run(capture_network_state(engine)).value());
}

TEST_F(NetworkModesTest, OffWithoutACoreOnlyPutsTheDesktopBack) {
  Engine& engine = open();
  ASSERT_TRUE(run(apply_system_proxy(engine, true)));
  const int restores = proxy_->restores;
  ASSERT_TRUE(run(set_proxy_mode(engine, ProxyMode::off)));
  EXPECT_EQ(proxy_->restores, restores + 1);
  EXPECT_FALSE(fs::exists(data() / "system-proxy.json"));
  // With no core the mode is read from the desktop alone.
  EXPECT_EQ(run(effective_proxy_mode(engine)).value(), ProxyMode::off);
}

struct WalkCase {
  std::string name;
  std::string mode;
  std::vector<std::pair<std::string, std::string>> selections;
  std::string node;  // empty: refused with `refusal`
  std::string refusal;
};

class ProtectionWalk : public NetworkModesTest, public ::testing::WithParamInterface<WalkCase> {};

TEST_P(ProtectionWalk, FindsOneConcreteNode) {
  Engine& engine = start_core();
  ASSERT_TRUE(run(apply_mode_value(engine, GetParam().mode)));
  for (const auto& [group, node] : GetParam().selections)
    ASSERT_TRUE(run(select_node(engine, group, node)));
  core::Result<ProtectionTarget> target = run(resolve_protection_target(engine));
  if (GetParam().node.empty()) {
    ASSERT_FALSE(target);
    EXPECT_EQ(target.error().message(), GetParam().refusal);
  } else {
    ASSERT_TRUE(target) << target.error().chain_text();
    EXPECT_EQ(target->node, GetParam().node);
  }
}

INSTANTIATE_TEST_SUITE_P(
    NestedGroups, ProtectionWalk,
    ::testing::Values(WalkCase{"rule_through_two_selectors", "rule", {}, "hk-1", ""},
                      WalkCase{
                          "direct_reads_as_rule", "direct", {{"Hong Kong", "hk-2"}}, "hk-2", ""},
                      WalkCase{"selected_direct",
                               "rule",
                               {{"Proxy", "DIRECT"}},
                               "",
                               "请先选择具体代理节点；Claude 保护不能使用直连或未确定节点的代理组"},
                      WalkCase{"global_direct",
                               "global",
                               {{"GLOBAL", "DIRECT"}},
                               "",
                               "当前全局出口为 DIRECT，请先选择代理节点再开启 Claude 保护"},
                      WalkCase{"global_node", "global", {{"GLOBAL", "jp-1"}}, "jp-1", ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(NetworkModesTest, SwitchingProtectionWaitsForItsMachinery) {
  Engine& engine = start_core();
  // Off while off changes nothing and takes no lock.
  EXPECT_TRUE(run(switch_protection(engine, false)));
  EXPECT_FALSE(fs::exists(data() / "protection-transition.lock"));
  EXPECT_EQ(run(switch_protection(engine, true)).error().message(),
            "当前版本尚不支持切换 Claude 保护");
  EXPECT_FALSE(engine.settings.claude_protection);
}

}  // namespace
}  // namespace vantrell::runtime::test
