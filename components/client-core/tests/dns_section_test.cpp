// The DNS section of the runtime configuration: the shape the settings give
// it, the Fake-IP filter modes, the exclusion list and the nameserver
// rewriters of the protection.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/config/dns_section.hpp"
#include "client-core/config/fake_ip_exclusions.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_writer.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using test_support::CaseName;

YamlMapping mapping(std::string_view text) {
  auto m = parse_yaml_mapping(text);
  EXPECT_TRUE(m) << m.error().text();
  return m ? std::move(*m) : YamlMapping();
}

YamlValue value(std::string_view text) {
  auto v = parse_yaml(text);
  EXPECT_TRUE(v) << v.error().text();
  return v ? std::move(*v) : YamlValue();
}

std::string text_of(const YamlMapping& m) {
  auto t = emit_yaml(m);
  EXPECT_TRUE(t);
  return t ? *t : std::string();
}

struct PrepareCase {
  std::string name;
  bool dns_override;
  bool fake_ip;
  std::string document;
  bool started;
  std::string dns;  // the resulting "dns" mapping as YAML
};

class PrepareDnsSection : public ::testing::TestWithParam<PrepareCase> {};

TEST_P(PrepareDnsSection, ShapesTheSection) {
  const PrepareCase& c = GetParam();
  Settings s;
  s.dns_override = c.dns_override;
  s.fake_ip = c.fake_ip;
  s.ipv6 = false;
  YamlMapping document = mapping(c.document);
  auto started = prepare_dns_section(document, s);
  ASSERT_TRUE(started) << started.error().message();
  EXPECT_EQ(*started, c.started);
  EXPECT_EQ(text_of(document.find("dns")->as_mapping()), c.dns);
  // The section is always the last key.
  EXPECT_EQ(document.entry(document.size() - 1).key, YamlValue("dns"));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, PrepareDnsSection,
    ::testing::Values(
        // Off: the subscription's section stays, only Fake-IP is turned off.
        PrepareCase{"OffKeepsSubscription", false, true,
                    "dns:\n  enable: false\n  enhanced-mode: fake-ip\n  ipv6-timeout: 50\n"
                    "proxies: []\n",
                    false,
                    "enable: false\nenhanced-mode: redir-host\nipv6-timeout: 50\nipv6: false\n"},
        // A section holding only "listen" counts as none.
        PrepareCase{"OffListenOnlyStarts", false, false, "dns:\n  listen: :53\n", true,
                    "enable: true\nnameserver:\n- https://dns.alidns.com/dns-query\n"
                    "- https://cloudflare-dns.com/dns-query\nenhanced-mode: redir-host\n"
                    "ipv6: false\nipv6-timeout: 1000\n"},
        // On with "enable" true: the subscription's nameservers stay.
        PrepareCase{"OnKeepsEnabledNameservers", true, true,
                    "dns:\n  enable: true\n  nameserver: [1.1.1.1]\n", true,
                    "enable: true\nnameserver:\n- 1.1.1.1\nenhanced-mode: fake-ip\nipv6: false\n"
                    "ipv6-timeout: 1000\n"},
        // On with "enable" false: replaced by the defaults.
        PrepareCase{"OnReplacesDisabledNameservers", true, false,
                    "dns:\n  enable: 'true'\n  nameserver: [1.1.1.1]\n", true,
                    "enable: true\nnameserver:\n- https://dns.alidns.com/dns-query\n"
                    "- https://cloudflare-dns.com/dns-query\nenhanced-mode: redir-host\n"
                    "ipv6: false\nipv6-timeout: 1000\n"}),
    CaseName{});

TEST(PrepareDnsSection, RefusesAnotherKind) {
  YamlMapping document = mapping("dns: 8.8.8.8\n");
  auto started = prepare_dns_section(document, Settings{});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().message(), "订阅 dns 必须是配置对象");
}

// --- the Fake-IP filter ----------------------------------------------------------------

struct FilterCase {
  std::string name;
  std::string document;
  std::vector<std::string> exclusions;
  std::string expected;  // the whole document afterwards, or the error message
  bool fails = false;
};

class FakeIpFilter : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FakeIpFilter, Merges) {
  const FilterCase& c = GetParam();
  YamlMapping document = mapping(c.document);
  auto merged = apply_fake_ip_filter(document, c.exclusions);
  if (c.fails) {
    ASSERT_FALSE(merged);
    EXPECT_EQ(merged.error().message(), c.expected);
    return;
  }
  ASSERT_TRUE(merged) << merged.error().message();
  EXPECT_EQ(text_of(document), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FakeIpFilter,
    ::testing::Values(
        FilterCase{"NotFakeIp",
                   "dns: {enhanced-mode: redir-host}\n",
                   {"+.lan"},
                   "dns:\n  enhanced-mode: redir-host\n"},
        FilterCase{"BlacklistIgnoresCase",
                   "dns: {enhanced-mode: fake-ip, fake-ip-filter: [+.LAN]}\n",
                   {"+.lan", "+.home.arpa"},
                   "dns:\n  enhanced-mode: fake-ip\n  fake-ip-filter:\n  - +.LAN\n"
                   "  - +.home.arpa\n"},
        FilterCase{"RuleDropsEqualRules",
                   "dns:\n  enhanced-mode: fake-ip\n  fake-ip-filter-mode: rule\n"
                   "  fake-ip-filter: ['domain,Localhost,REAL-IP', 'MATCH,fake-ip']\n",
                   {"localhost"},
                   "dns:\n  enhanced-mode: fake-ip\n  fake-ip-filter-mode: rule\n"
                   "  fake-ip-filter:\n  - DOMAIN,localhost,real-ip\n  - MATCH,fake-ip\n"},
        // The text after a second colon is ignored; parts are not trimmed.
        FilterCase{"WhitelistGeositeAndProvider",
                   "dns:\n  enhanced-mode: fake-ip\n  fake-ip-filter-mode: whitelist\n"
                   "  fake-ip-filter: ['GeoSite:cn:extra', 'geosite:a, b', example.com]\n",
                   {"+.lan"},
                   "dns:\n  enhanced-mode: fake-ip\n  fake-ip-filter-mode: rule\n"
                   "  fake-ip-filter:\n  - DOMAIN-SUFFIX,lan,real-ip\n  - GEOSITE,cn,fake-ip\n"
                   "  - GEOSITE,a,fake-ip\n  - GEOSITE, b,fake-ip\n"
                   "  - RULE-SET,VNL-FakeIP-Whitelist,fake-ip\n  - MATCH,real-ip\n"
                   "rule-providers:\n  VNL-FakeIP-Whitelist:\n    type: inline\n"
                   "    behavior: domain\n    payload:\n    - example.com\n"},
        FilterCase{"WhitelistFreeName",
                   "rule-providers:\n  VNL-FakeIP-Whitelist: {}\n  VNL-FakeIP-Whitelist-1: {}\n"
                   "dns:\n  enhanced-mode: fake-ip\n  fake-ip-filter-mode: whitelist\n"
                   "  fake-ip-filter: [a.example]\n",
                   {},
                   "rule-providers:\n  VNL-FakeIP-Whitelist: {}\n  VNL-FakeIP-Whitelist-1: {}\n"
                   "  VNL-FakeIP-Whitelist-2:\n    type: inline\n    behavior: domain\n"
                   "    payload:\n    - a.example\ndns:\n  enhanced-mode: fake-ip\n"
                   "  fake-ip-filter-mode: rule\n  fake-ip-filter:\n"
                   "  - RULE-SET,VNL-FakeIP-Whitelist-2,fake-ip\n  - MATCH,real-ip\n"},
        FilterCase{"NoDns", "proxies: []\n", {}, "DNS 配置缺失", true},
        FilterCase{"ModeNotString",
                   "dns: {enhanced-mode: fake-ip, fake-ip-filter-mode: [rule]}\n",
                   {},
                   "fake-ip-filter-mode 必须是字符串",
                   true},
        FilterCase{"ModeCapitalised",
                   "dns: {enhanced-mode: fake-ip, fake-ip-filter-mode: Blacklist}\n",
                   {},
                   "不支持的 fake-ip-filter-mode：Blacklist",
                   true},
        FilterCase{"ItemNotString",
                   "dns: {enhanced-mode: fake-ip, fake-ip-filter: [1]}\n",
                   {},
                   "fake-ip-filter 条目必须是字符串",
                   true},
        FilterCase{"WhitelistProvidersNotMapping",
                   "rule-providers: [a]\ndns:\n  enhanced-mode: fake-ip\n"
                   "  fake-ip-filter-mode: whitelist\n  fake-ip-filter: [a.example]\n",
                   {},
                   "rule-providers 必须是配置对象",
                   true}),
    CaseName{});

TEST(FakeIpFilterExclusions, OwnEntriesOnlyWithTheOverride) {
  Settings s;
  s.fake_ip_exclusions = {"+.corp.example", "+.LAN"};
  for (std::string_view builtin : BUILTIN_FAKE_IP_EXCLUSIONS) {
    if (builtin != "+.lan" && builtin != "localhost")
      s.fake_ip_disabled_defaults.emplace_back(builtin);
  }
  EXPECT_EQ(fake_ip_filter_exclusions(s),
            (std::vector<std::string>{"+.corp.example", "+.LAN", "localhost"}));
  s.dns_override = false;
  // "+.LAN" is the user's spelling of a built-in entry and counts as built-in.
  EXPECT_EQ(fake_ip_filter_exclusions(s), (std::vector<std::string>{"+.LAN", "localhost"}));

  Protection p;
  p.split_dns = {{.domain = "corp.internal", .servers = {}, .interface = std::nullopt},
                 {.domain = "API.Anthropic.com", .servers = {}, .interface = std::nullopt}};
  s.claude_protection = p;
  EXPECT_EQ(fake_ip_filter_exclusions(s),
            (std::vector<std::string>{"+.LAN", "localhost", "+.corp.internal"}));
}

// --- nameserver rewriters --------------------------------------------------------------

struct DirectCase {
  std::string name;
  std::string input;
  std::vector<std::string> system;
  std::string expected;  // YAML of the result, or the error message
  bool fails = false;
};

class DirectNodeDns : public ::testing::TestWithParam<DirectCase> {};

TEST_P(DirectNodeDns, Rewrites) {
  const DirectCase& c = GetParam();
  auto r = direct_node_dns(value(c.input), c.system);
  if (c.fails) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.expected);
    return;
  }
  ASSERT_TRUE(r) << r.error().message();
  EXPECT_EQ(*r, value(c.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Values, DirectNodeDns,
    ::testing::Values(
        DirectCase{"SystemWithoutServers", "system", {}, "system"},
        DirectCase{"SystemSpliced",
                   "[system, 1.1.1.1]",
                   {"10.0.0.1", "fd00::1"},
                   "['udp://10.0.0.1:53#DIRECT', 'udp://[fd00::1]:53#DIRECT', '1.1.1.1#DIRECT']"},
        DirectCase{"SystemSchemeString", "system://", {"10.0.0.1"}, "['udp://10.0.0.1:53#DIRECT']"},
        DirectCase{"Ipv6WithParameters",
                   "'2001:db8::1#h3=true&skip-cert-verify=true'",
                   {},
                   "'udp://[2001:db8::1]#DIRECT&h3=true&skip-cert-verify=true'"},
        DirectCase{"DhcpUnchanged", "'dhcp://en0'", {}, "'dhcp://en0'"},
        DirectCase{"HttpsServer",
                   "https://dns.example/dns-query",
                   {},
                   "'https://dns.example/dns-query#DIRECT'"},
        DirectCase{"SingleItemListStaysList", "[8.8.8.8]", {}, "['8.8.8.8#DIRECT']"},
        DirectCase{"OtherKind", "{a: 1}", {}, "节点 DNS 必须是地址或地址列表", true},
        DirectCase{"NumberInList", "[1]", {}, "节点 DNS 必须是地址或地址列表", true}),
    CaseName{});

struct BindCase {
  std::string name;
  std::string input;
  std::string expected;
};

class BindNodeDnsInterface : public ::testing::TestWithParam<BindCase> {};

TEST_P(BindNodeDnsInterface, BindsDirectServers) {
  Protection p;
  p.split_dns = {
      {.domain = "a.corp", .servers = {*IpAddress::parse("10.1.1.1")}, .interface = std::nullopt},
      {.domain = "b.corp",
       .servers = {*IpAddress::parse("10.1.1.1"), *IpAddress::parse("fd00::53")},
       .interface = "wg0"},
  };
  p.tailscale_dns_interface = "tailscale0";
  YamlValue v = value(GetParam().input);
  bind_node_dns_interface(v, p);
  EXPECT_EQ(v, value(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Values, BindNodeDnsInterface,
    ::testing::Values(
        BindCase{"OtherPortUnchanged", "'1.1.1.1:5353#DIRECT'", "'1.1.1.1:5353#DIRECT'"},
        BindCase{"Tailscale", "'100.100.100.100#DIRECT'", "'100.100.100.100#tailscale0'"},
        BindCase{"SplitDnsWithInterface", "'udp://10.1.1.1:53#DIRECT&h3=false'",
                 "'udp://10.1.1.1:53#wg0&h3=false'"},
        BindCase{"BracketedIpv6", "'tcp://[fd00::53]:53#DIRECT'", "'tcp://[fd00::53]:53#wg0'"},
        BindCase{"NotDirect", "'10.1.1.1#PROXY'", "'10.1.1.1#PROXY'"},
        BindCase{"NoInterfaceKnown", "'9.9.9.9#DIRECT'", "'9.9.9.9#DIRECT'"},
        BindCase{"ListsAndMappings",
                 "{'+.corp': ['10.1.1.1#DIRECT', 'fd7a:115c:a1e0::53#DIRECT'], n: 5}",
                 "{'+.corp': ['10.1.1.1#wg0', 'fd7a:115c:a1e0::53#tailscale0'], n: 5}"}),
    CaseName{});

}  // namespace
}  // namespace vantrell::core
