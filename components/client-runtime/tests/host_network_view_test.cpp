// The host network facts judged against the program's own proxy mode:
// warnings, the IPv6 expectation, the status line and the engine's TUN
// bypass message, from recorded facts of three hosts: a VPN that holds the
// default route, a second TUN device beside the core's own, and an IPv6
// uplink that TUN does not cover.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "client-core/codec/json.hpp"
#include "client-runtime/platform/host_network_view.hpp"
#include "json_fixtures.hpp"

namespace vantrell::runtime::test {
namespace {

using core::JsonValue;
using core::Language;
using core::ProxyMode;
using ::testing::ElementsAreArray;

core::Settings with_ipv6(bool ipv6) {
  core::Settings settings;
  settings.ipv6 = ipv6;
  return settings;
}

std::vector<std::string> warnings(const JsonValue& view) {
  std::vector<std::string> out;
  for (const JsonValue& w : view.find("warnings")->as_array())
    out.push_back(w.as_string());
  return out;
}

struct ViewCase {
  std::string name;
  std::string fixture;
  std::optional<ProxyMode> mode;
  bool ipv6 = false;
  std::vector<std::string> warnings;
  std::string coverage;  // coverage_expectations
  std::optional<std::string> chinese;
  std::optional<std::string> english;
};

class HostNetworkView : public ::testing::TestWithParam<ViewCase> {};

TEST_P(HostNetworkView, WarnsAndWritesTheStatusLine) {
  const ViewCase& c = GetParam();
  core::Settings settings = with_ipv6(c.ipv6);
  JsonValue view = ipv6_coverage_view(host_facts(c.fixture), c.mode, &settings);
  EXPECT_THAT(warnings(view), ElementsAreArray(c.warnings));
  EXPECT_EQ(*view.find("coverage_expectations"), json(c.coverage));
  EXPECT_EQ(host_network_view(view, Language::chinese), c.chinese);
  EXPECT_EQ(host_network_view(view, Language::english), c.english);
}

INSTANTIATE_TEST_SUITE_P(
    RecordedHosts, HostNetworkView,
    ::testing::Values(
        ViewCase{"vpn_holds_the_default_route_in_system_proxy_mode",
                 "vpn_default_route.json",
                 ProxyMode::system,
                 false,
                 {"tun_owner_unconfirmed"},
                 R"({"ipv4":true,"ipv6":false,"source":"ipv6_disabled"})",
                 "检测到流量经过外部 TUN，本程序的“关闭代理”无法关闭它（tun0；持有进程 root · PID "
                 "812）。",
                 "Traffic uses an external TUN; this app cannot turn it off (tun0; Holders: root · "
                 "PID 812)."},
        ViewCase{
            "second_tun_while_the_mode_is_unknown",
            "second_tun.json",
            std::nullopt,
            true,
            {"tun_current_proxy_unknown"},
            R"({"ipv4":true,"ipv6":false,"source":"no_uplink_ipv6"})",
            "检测到流量经过 "
            "TUN，本程序代理状态暂时无法读取（tailscale0；当前用户范围未发现持有进程，"
            "跨用户检查请运行 sudo vnl status --all-users；Meta；持有进程 UID 1000 · PID 4410）。",
            "Traffic uses TUN; this application's proxy status is unavailable (tailscale0; No "
            "holder found for the current user; run sudo vnl status --all-users to check all "
            "users; Meta; Holders: UID 1000 · PID 4410)."},
        ViewCase{"second_tun_in_tun_mode_is_still_tun",
                 "second_tun.json",
                 ProxyMode::tun,
                 true,
                 {},
                 R"({"ipv4":true,"ipv6":false,"source":"no_uplink_ipv6"})",
                 std::nullopt,
                 std::nullopt},
        ViewCase{"ipv6_uplink_beside_tun",
                 "ipv6_uplink_bypass.json",
                 ProxyMode::tun,
                 true,
                 {"tun_ipv6_route_bypass"},
                 R"({"ipv4":true,"ipv6":true,"source":"current_settings"})",
                 "TUN 已开启，但示例路由显示仍有流量绕过 TUN（Meta；持有进程 UID 1000 · PID "
                 "4410；eth0）。",
                 "TUN is enabled, but sampled routes bypass it (Meta; Holders: UID 1000 · PID "
                 "4410; eth0)."},
        ViewCase{"ipv6_not_wanted",
                 "ipv6_uplink_bypass.json",
                 ProxyMode::tun,
                 false,
                 {},
                 R"({"ipv4":true,"ipv6":false,"source":"ipv6_disabled"})",
                 std::nullopt,
                 std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(HostNetworkWarnings, AnIpv6UplinkThatIsUnavailableNeedsNoCoverage) {
  JsonValue host = host_facts("ipv6_uplink_bypass.json");
  host.as_object()["ipv6_uplink"] =
      json(R"({"interfaces":{},"reason":"no_usable_uplink_address","state":"unavailable"})");
  core::Settings settings = with_ipv6(true);
  JsonValue view = ipv6_coverage_view(host, ProxyMode::tun, &settings);
  EXPECT_THAT(warnings(view), ::testing::IsEmpty());
  EXPECT_EQ(*view.find("coverage_expectations"),
            json(R"({"ipv4":true,"ipv6":false,"source":"no_uplink_ipv6"})"));
}

TEST(HostNetworkWarnings, TheUsersSampleBypassingAPlainTunRoute) {
  JsonValue host = host_facts("ipv6_uplink_bypass.json");
  host.as_object()["tcp_uid_samples"].as_array()[0].as_object()["ipv4"] =
      json(R"({"interface":"wlan0","kind":"other","state":"observed"})");
  core::Settings settings = with_ipv6(false);
  JsonValue view = ipv6_coverage_view(host, ProxyMode::tun, &settings);
  EXPECT_THAT(warnings(view),
              ElementsAreArray({"sample_routes_not_tun", "tun_current_uid_route_bypass"}));
  EXPECT_EQ(host_network_view(view, Language::chinese),
            "检测到 TUN 路由，但当前用户的 TCP/443 样本仍绕过 TUN（wlan0；eth0）。");
}

TEST(HostNetworkWarnings, OnlyTheFirstThreeHoldersAreShown) {
  JsonValue host = host_facts("vpn_default_route.json");
  JsonValue::Array& holders =
      host.as_object()["tun_holders"].as_object()["interfaces"].as_object()["tun0"].as_array();
  for (int pid : {900, 901, 902, 903})
    holders.push_back(json(fmt::format(R"({{"pid":{},"uid":1000}})", pid)));
  JsonValue view = ipv6_coverage_view(host, ProxyMode::off, nullptr);
  EXPECT_EQ(host_network_view(view, Language::english),
            "Traffic uses an external TUN; this app cannot turn it off (tun0; Holders: root · "
            "PID 812, UID 1000 · PID 900, UID 1000 · PID 901).");
}

TEST(TunHolderText, NeedsIntegerUidAndPid) {
  EXPECT_EQ(tun_holder_text(json(R"({"pid":1234,"uid":0})")), "root · PID 1234");
  EXPECT_EQ(tun_holder_text(json(R"({"pid":7,"uid":1000})")), "UID 1000 · PID 7");
  EXPECT_EQ(tun_holder_text(json(R"({"pid":"7","uid":1000})")), std::nullopt);
  EXPECT_EQ(tun_holder_text(json(R"({"pid":7,"uid":-1})")), std::nullopt);
}

struct BypassCase {
  std::string name;
  std::string config;
  bool force_ipv6 = false;
  std::optional<std::string> message;
};

class TunBypass : public ::testing::TestWithParam<BypassCase> {};

TEST_P(TunBypass, NamesTheRoutesThatLeaveThroughAPhysicalInterface) {
  EXPECT_EQ(tun_bypass_message(host_facts("ipv6_uplink_bypass.json"), json(GetParam().config),
                               GetParam().force_ipv6),
            GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Ipv6Uplink, TunBypass,
    ::testing::Values(
        BypassCase{"user_sample", R"({"ipv6":true,"tun":{"enable":true}})", false,
                   "TUN 已开启，但当前 UID 1000 的 TCP/443 IPv6 样本仍经过 eth0；部分程序可能绕过 "
                   "TUN，请导出诊断检查 UID、路由与 DNS 覆盖"},
        BypassCase{"auto_redirect_uses_plain_routes",
                   R"({"tun":{"auto-redirect":true,"enable":true}})", false,
                   "TUN 已开启，但示例 IPv6 路由仍经过 eth0；部分程序可能绕过 TUN，请导出诊断检查 "
                   "UID、路由与 DNS 覆盖"},
        BypassCase{"ipv6_off", R"({"ipv6":false,"tun":{"enable":true}})", false, std::nullopt},
        BypassCase{"ipv6_off_but_protected", R"({"ipv6":false})", true,
                   "TUN 已开启，但当前 UID 1000 的 TCP/443 IPv6 样本仍经过 eth0；部分程序可能绕过 "
                   "TUN，请导出诊断检查 UID、路由与 DNS 覆盖"}),
    [](const auto& info) { return info.param.name; });

TEST(TunBypassMessage, AnUnnamedInterfaceIsAPhysicalOneAndOtherNamespacesAreNotJudged) {
  JsonValue host = json(R"({"scope":"current_network_namespace","observer_uid":0,)"
                        R"("ipv4":{"kind":"other","state":"observed"},)"
                        R"("ipv6":{"reason":"route_unavailable","state":"unknown"}})");
  EXPECT_EQ(
      tun_bypass_message(host, json("{}"), false),
      "TUN 已开启，但示例 IPv4 路由仍经过 物理接口；部分程序可能绕过 TUN，请导出诊断检查 UID、"
      "路由与 DNS 覆盖");
  host.as_object()["scope"] = JsonValue("other");
  EXPECT_EQ(tun_bypass_message(host, json("{}"), false), std::nullopt);
}

TEST(TunInet6Address, TellsUnconfiguredFromConfigured) {
  EXPECT_EQ(tun_inet6_address_state(json(R"({"tun":{}})")), TunInet6AddressState::unconfigured);
  EXPECT_EQ(tun_inet6_address_state(json(R"({"tun":{"inet6-address":[]}})")),
            TunInet6AddressState::unconfigured);
  EXPECT_EQ(tun_inet6_address_state(json(R"({"tun":{"inet6-address":null}})")),
            TunInet6AddressState::unconfigured);
  EXPECT_EQ(tun_inet6_address_state(json(R"({"tun":{"inet6-address":["fdfe:dcba:9876::1/126"]}})")),
            TunInet6AddressState::configured);
  EXPECT_EQ(tun_inet6_address_state(json(R"({"tun":{"inet6-address":"fdfe::1/126"}})")),
            TunInet6AddressState::other);
}

}  // namespace
}  // namespace vantrell::runtime::test
