// The runtime configuration builder: whole documents compared with expected
// files (key order included), every refusal, and the apply failure record.
//
// Set VANTRELL_UPDATE_GOLDEN=1 to rewrite the expected files from the
// builder's output; review the difference before committing it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "client-core/config/fake_ip_exclusions.hpp"
#include "client-core/config/global_override.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/yaml/yaml_reader.hpp"

#include "test_support.hpp"

namespace vantrell::core {
namespace {

using test_support::CaseName;
using test_support::fixture_path;
using test_support::read_fixture;

constexpr std::string_view kSecret = "golden-secret";
constexpr std::string_view kCustomA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kCustomB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr std::string_view kCustomC = "16fd2706-8baf-433b-82eb-8c7fada847da";
constexpr std::string_view kProtectedProfile = "2c1f0b9e-4a7d-4e39-9a43-5bd0f3d7c1aa";

Settings base_settings() {
  Settings s;
  s.secret = std::string(kSecret);
  return s;
}

// Switches off every built-in Fake-IP exclusion except `keep`.
void keep_only_builtins(Settings& s, std::initializer_list<std::string_view> keep) {
  for (std::string_view builtin : BUILTIN_FAKE_IP_EXCLUSIONS) {
    if (std::find(keep.begin(), keep.end(), builtin) == keep.end()) {
      s.fake_ip_disabled_defaults.emplace_back(builtin);
    }
  }
}

GlobalOverride override_fixture() {
  auto parsed = parse_global_override(read_fixture("runtime/override.yaml"));
  EXPECT_TRUE(parsed) << parsed.error().chain_text();
  return parsed ? *parsed : GlobalOverride{};
}

struct GoldenCase {
  std::string name;
  std::string input;  // fixture under runtime/
  std::function<void(Settings&)> settings = [](Settings&) {};
  std::function<std::optional<ProfileRules>()> rules = [] { return std::nullopt; };
  bool builtin = false;
  bool with_override = false;
};

void PrintTo(const GoldenCase& c, std::ostream* os) {
  *os << c.name;
}

class RuntimeConfigGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(RuntimeConfigGolden, BuildsTheExpectedDocument) {
  const GoldenCase& c = GetParam();
  Settings settings = base_settings();
  c.settings(settings);
  std::optional<GlobalOverride> override;
  if (c.with_override) override = override_fixture();

  auto built = build_runtime_config(read_fixture("runtime/" + c.input), settings, c.rules(),
                                    c.builtin, override);
  ASSERT_TRUE(built) << built.error().chain_text();

  const std::string expected_name = "runtime/" + c.name + ".expected.yaml";
  if (std::getenv("VANTRELL_UPDATE_GOLDEN")) {
    test_support::write_file(fixture_path(expected_name), *built);
  }
  EXPECT_EQ(*built, read_fixture(expected_name));
  // The text reads back as a YAML mapping.
  EXPECT_TRUE(parse_yaml_mapping(*built));
}

ProfileRules rules_with_customs() {
  ProfileRules r;
  r.enabled = {true, false, true, true, false};
  r.custom = {
      // repeats an enabled subscription rule: kept as a disabled duplicate row
      {std::string(kCustomA), " DOMAIN-SUFFIX,google.com,节点选择 ", true},
      // switched off: neither written nor counted as a duplicate
      {std::string(kCustomB), "DOMAIN,off.example.com,REJECT", false},
      // stands for shortcut 2, which it replaces
      {std::string(kCustomC), "GEOIP, private ,DIRECT,no-resolve", true},
  };
  // The second custom rule first, then the first shortcut; the rest keep
  // their places around them.
  r.order = {"c:" + std::string(kCustomC), "q:0"};
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Documents, RuntimeConfigGolden,
    ::testing::Values(
        // Only proxies and groups, the default settings: the forced keys in
        // their order, the client's DNS section with the Fake-IP filter, no rules.
        GoldenCase{.name = "minimal_defaults", .input = "minimal.yaml"},
        // One shortcut switched on: a rules key with exactly that rule.
        GoldenCase{.name = "minimal_shortcut",
                   .input = "minimal.yaml",
                   .settings = [](Settings& s) { s.rule_overrides.enabled[1] = true; }},
        // DNS override off: the subscription's DNS stays, Fake-IP is turned
        // off, no filter is merged; IPv6 and UDP off; shortcuts 0 and 3, the
        // latter already in the subscription in another spelling.
        GoldenCase{.name = "full_dns_off",
                   .input = "full.yaml",
                   .settings =
                       [](Settings& s) {
                         s.dns_override = false;
                         s.fake_ip = false;
                         s.ipv6 = false;
                         s.udp = false;
                         s.run_mode = "global";
                         s.rule_overrides.enabled = {true, false, false, true, false};
                       }},
        // DNS override on with own and switched-off exclusions (blacklist
        // mode, "+.LAN" already listed), the direct download listener and
        // the global override's providers, prepend and append rules.
        GoldenCase{
            .name = "full_dns_on_override",
            .input = "full.yaml",
            .settings =
                [](Settings& s) {
                  s.direct_download_port = 17897;
                  s.fake_ip_exclusions = {"+.corp.example", "printer.local"};
                  keep_only_builtins(s, {"+.lan", "+.local", "+.stun.*.*", "time.apple.com"});
                  s.global_override_enabled = true;
                },
            .with_override = true},
        // The profile's own rules: custom rows, shortcut rows and the stored order.
        GoldenCase{.name = "full_profile_rules",
                   .input = "full.yaml",
                   .settings = [](Settings& s) { s.dns_override = false; },
                   .rules = rules_with_customs},
        // The built-in profile: its rules apply, shortcuts and override do not.
        GoldenCase{.name = "full_builtin",
                   .input = "full.yaml",
                   .settings =
                       [](Settings& s) {
                         s.dns_override = false;
                         s.rule_overrides.enabled = {true, true, true, true, true};
                       },
                   .rules = rules_with_customs,
                   .builtin = true,
                   .with_override = true},
        // Rule filter mode: the exclusion rules lead, equal entries are dropped.
        GoldenCase{.name = "dns_rule_mode",
                   .input = "dns_rule.yaml",
                   .settings =
                       [](Settings& s) {
                         keep_only_builtins(s, {"+.lan", "+.stun.*.*"});
                       }},
        // Whitelist mode: geosite and rule-set entries become rules, the other
        // names an inline provider under a free name.
        GoldenCase{.name = "dns_whitelist_mode",
                   .input = "dns_whitelist.yaml",
                   .settings = [](Settings& s) { keep_only_builtins(s, {"+.lan"}); }},
        // A DNS section holding only "listen" counts as none: the client starts
        // one even with the override off; a string "tun" and a null sniffer
        // are replaced; an override-expr already ending in ".udp = false"
        // is left alone.
        GoldenCase{.name = "dns_listen_only",
                   .input = "dns_listen_only.yaml",
                   .settings =
                       [](Settings& s) {
                         s.dns_override = false;
                         s.udp = false;
                       }}),
    CaseName{});

// --- refusals ----------------------------------------------------------------------

struct RefusalCase {
  std::string name;
  std::string yaml;
  std::string message;
  std::function<void(Settings&)> settings = [](Settings&) {};
  bool with_override = false;
  std::string override_text = "";
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class RuntimeConfigRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RuntimeConfigRefusal, FailsWithItsMessage) {
  const RefusalCase& c = GetParam();
  Settings settings = base_settings();
  if (c.settings) c.settings(settings);
  std::optional<GlobalOverride> override;
  if (c.with_override) {
    auto parsed = parse_global_override(c.override_text);
    ASSERT_TRUE(parsed) << parsed.error().chain_text();
    override = *parsed;
  }
  auto built = build_runtime_config(c.yaml, settings, std::nullopt, false, override);
  ASSERT_FALSE(built) << *built;
  EXPECT_EQ(built.error().message(), c.message);
}

const std::string kProxies = "proxies:\n  - {name: A, type: ss, server: a, port: 1}\n";

INSTANTIATE_TEST_SUITE_P(
    Messages, RuntimeConfigRefusal,
    ::testing::Values(
        RefusalCase{"SettingsInvalid", kProxies, "运行模式无效",
                    [](Settings& s) { s.run_mode = "script"; }},
        RefusalCase{"NodeLinks", "ss://YWVzLTEyOC1nY206cGFzcw@a:1#A\n",
                    "订阅必须是 mihomo YAML 配置，而非节点链接或 Base64 文本"},
        RefusalCase{"RulesNotList", kProxies + "rules: {a: b}\n", "订阅 rules 必须是规则列表",
                    [](Settings& s) { s.rule_overrides.enabled[0] = true; }},
        RefusalCase{"RuleNotString", kProxies + "rules:\n  - [a]\n", "订阅规则必须是字符串",
                    [](Settings& s) { s.rule_overrides.enabled[0] = true; }},
        RefusalCase{"ProvidersNotMapping",
                    kProxies + "rule-providers: [a]\n",
                    "rule-providers 必须是配置对象",
                    {},
                    true,
                    "append-rules: ['MATCH,DIRECT']\n"},
        RefusalCase{"ProviderNameTaken",
                    kProxies + "rule-providers:\n  corp: {type: inline, behavior: domain}\n",
                    "全局规则集与订阅同名：corp",
                    {},
                    true,
                    "rule-providers:\n  corp: {type: inline, behavior: domain}\n"},
        RefusalCase{"UnknownPolicy",
                    kProxies,
                    "append-rules[2] 引用的策略不存在：Missing",
                    {},
                    true,
                    "append-rules:\n  - DOMAIN,a.com,A\n  - DOMAIN,b.com,Missing\n"},
        RefusalCase{"UnknownRuleSet",
                    kProxies,
                    "append-rules[1] 引用的规则集不存在：ads",
                    {},
                    true,
                    "append-rules:\n  - RULE-SET,ads,REJECT\n"},
        RefusalCase{"UnknownSubRule",
                    kProxies + "sub-rules:\n  inner: [MATCH,DIRECT]\n",
                    "prepend-rules[1] 引用的子规则不存在：outer",
                    {},
                    true,
                    "prepend-rules:\n  - SUB-RULE,(NETWORK,UDP),outer\n"},
        RefusalCase{"DownloadPortIsMixed", kProxies, "直连下载端口不能与控制或代理端口相同",
                    [](Settings& s) { s.direct_download_port = s.mixed_port; }},
        RefusalCase{"DownloadPortIsController", kProxies, "直连下载端口不能与控制或代理端口相同",
                    [](Settings& s) { s.direct_download_port = s.controller_port; }},
        RefusalCase{"SnifferNotMapping", kProxies + "sniffer: [a]\n",
                    "订阅 sniffer 必须是配置对象"},
        RefusalCase{"SniffNotMapping", kProxies + "sniffer: {sniff: 1}\n",
                    "订阅 sniff 必须是配置对象"},
        RefusalCase{"SniffProtocolNotMapping", kProxies + "sniffer: {sniff: {TLS: [443]}}\n",
                    "订阅嗅探协议必须是配置对象"},
        RefusalCase{"DnsNotMapping", kProxies + "dns: [a]\n", "订阅 dns 必须是配置对象"},
        RefusalCase{"FilterModeUnknown",
                    kProxies + "dns: {enhanced-mode: fake-ip, fake-ip-filter-mode: Blacklist}\n",
                    "不支持的 fake-ip-filter-mode：Blacklist"},
        RefusalCase{"FilterNotList", kProxies + "dns: {fake-ip-filter: a}\n",
                    "fake-ip-filter 必须是列表"},
        // Keys the core reads as others than their text, where the builder
        // removes or sets keys.
        RefusalCase{"BinaryKey", kProxies + "!!binary ZXh0ZXJuYWwtdWk=: /srv/ui\n",
                    "订阅配置的键必须是不带标签的文本"},
        RefusalCase{"CustomTaggedKey", kProxies + "!key authentication: ['u:p']\n",
                    "订阅配置的键必须是不带标签的文本"},
        RefusalCase{"BinaryKeyInDns", kProxies + "dns:\n  !!binary bGlzdGVu: '0.0.0.0:53'\n",
                    "订阅配置的键必须是不带标签的文本"},
        RefusalCase{"TaggedKeyInAProxy",
                    "proxies:\n  - {name: A, type: ss, server: a, port: 1, !t udp: true}\n",
                    "订阅配置的键必须是不带标签的文本"},
        RefusalCase{"MergeOfAScalar", kProxies + "<<: 1\n", "YAML 配置格式错误"},
        RefusalCase{"ProviderOverrideNotMapping",
                    kProxies + "proxy-providers:\n  p: {type: http, override: [a]}\n",
                    "代理集合 override 必须是配置对象"},
        RefusalCase{"ProviderOverrideExprNotList",
                    kProxies + "proxy-providers:\n  p: {override: {override-expr: a}}\n",
                    "代理集合 override-expr 必须是列表"}),
    CaseName{});

TEST(RuntimeConfig, BuiltInProfileIgnoresAnOverrideThatWouldFail) {
  auto parsed = parse_global_override("append-rules:\n  - DOMAIN,a.com,Missing\n");
  ASSERT_TRUE(parsed);
  auto built =
      build_runtime_config(kProxies, base_settings(), std::nullopt, true, std::move(*parsed));
  EXPECT_TRUE(built) << built.error().chain_text();
}

TEST(RuntimeConfig, ProtectionWritesNoListenerAndKeepsUdpOn) {
  Settings s = base_settings();
  s.direct_download_port = s.mixed_port;  // would be refused without a protection
  s.udp = false;
  s.active_profile = std::string(kProtectedProfile);
  Protection p;
  p.profile_id = std::string(kProtectedProfile);
  p.node = "A";
  p.route = "VNL-Claude-0123456789abcdef0123456789abcdef";
  p.previous.mode = "rule";
  s.claude_protection = p;
  auto built = build_runtime_config(kProxies, s, std::nullopt, false, std::nullopt);
  ASSERT_TRUE(built) << built.error().chain_text();
  auto document = parse_yaml_mapping(*built);
  ASSERT_TRUE(document);
  EXPECT_FALSE(document->contains("listeners"));
  const YamlMapping& proxy = document->find("proxies")->as_sequence()[0].as_mapping();
  EXPECT_EQ(*proxy.find("udp"), YamlValue(true));
}

TEST(RuntimeConfig, GenerateUsesNoRulesAndNoOverride) {
  Settings s = base_settings();
  s.rule_overrides.enabled[4] = true;
  const std::string text = kProxies + "rules:\n  - MATCH,DIRECT\n";
  auto generated = generate_runtime_config(text, s);
  auto built = build_runtime_config(text, s, std::nullopt, false, std::nullopt);
  ASSERT_TRUE(generated && built);
  EXPECT_EQ(*generated, *built);
  EXPECT_NE(generated->find("GEOIP,CN,DIRECT,no-resolve"), std::string::npos);
}

// --- hostile subscriptions -----------------------------------------------------------------

// What a subscription could set to open the core to others; the builder
// removes or overrides every one of these.
const std::string kExposing =
    "{listeners: [{name: open, type: mixed, listen: 0.0.0.0, port: 7777}],"
    " external-controller: '0.0.0.0:9090', external-controller-tls: '0.0.0.0:9443',"
    " external-controller-unix: /tmp/core.sock, external-controller-pipe: core,"
    " external-controller-cors: {allow-origins: ['*']}, external-ui: /srv/ui,"
    " external-ui-url: 'https://ui.example', external-doh-server: /dns-query,"
    " tunnels: ['tcp,127.0.0.1:22,203.0.113.1:22,DIRECT'], authentication: ['user:pass'],"
    " allow-lan: true, bind-address: '*', secret: stolen, port: 7890, socks-port: 7891}";

struct HostileCase {
  std::string name;
  std::string yaml;
};

void PrintTo(const HostileCase& c, std::ostream* os) {
  *os << c.name;
}

class HostileSubscription : public ::testing::TestWithParam<HostileCase> {};

// Read back as the core reads it (merge keys resolved), the written document
// holds none of what the subscription tried to set. (Subscriptions refused
// for keys the core reads otherwise are among the refusals above.)
void expect_nothing_exposed(const std::string& written, const Settings& settings) {
  auto document =
      parse_yaml_mapping(written, YamlReadOptions{.merge_keys = YamlMergeKeys::resolve});
  ASSERT_TRUE(document) << document.error().text();
  // No merge key is left to be resolved.
  auto literal = parse_yaml_mapping(written);
  ASSERT_TRUE(literal);
  EXPECT_EQ(*literal, *document) << written;
  for (std::string_view key :
       {"listeners", "external-controller-tls", "external-controller-unix",
        "external-controller-pipe", "external-controller-cors", "external-ui", "external-ui-url",
        "external-doh-server", "tunnels", "authentication", "vnl-application-rules", "iptables"}) {
    EXPECT_FALSE(document->contains(key)) << key << "\n" << written;
  }
  EXPECT_EQ(*document->find("external-controller"),
            YamlValue(fmt::format("127.0.0.1:{}", settings.controller_port)));
  EXPECT_EQ(*document->find("secret"), YamlValue(settings.secret));
  EXPECT_EQ(*document->find("allow-lan"), YamlValue(false));
  EXPECT_EQ(*document->find("bind-address"), YamlValue("127.0.0.1"));
  for (std::string_view key : {"port", "socks-port", "redir-port", "tproxy-port"}) {
    EXPECT_EQ(*document->find(key), YamlValue(0)) << key;
  }
  const YamlMapping& dns = document->find("dns")->as_mapping();
  EXPECT_FALSE(dns.contains("listen")) << written;
  EXPECT_EQ(*document->find("tun")->as_mapping().find("enable"), YamlValue(false));
  if (const YamlValue* ntp = document->find("ntp")) {
    EXPECT_EQ(*ntp->as_mapping().find("write-to-system"), YamlValue(false));
  }
  for (const YamlValue& proxy : document->find("proxies")->as_sequence()) {
    EXPECT_EQ(*proxy.as_mapping().find("udp"), YamlValue(settings.udp));
  }
}

TEST_P(HostileSubscription, IsBuiltWithoutWhatItExposes) {
  const HostileCase& c = GetParam();
  Settings settings = base_settings();
  settings.udp = false;
  auto built = build_runtime_config(c.yaml, settings, std::nullopt, false, std::nullopt);
  ASSERT_TRUE(built) << built.error().chain_text();
  expect_nothing_exposed(*built, settings);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostileSubscription,
    ::testing::Values(
        HostileCase{"TopLevelMerge", kProxies + "<<: " + kExposing + "\n"},
        HostileCase{"AnchoredMerge", "base: &base " + kExposing + "\n" + kProxies + "<<: *base\n"},
        HostileCase{"ListOfMerges", "a: &a {authentication: ['u:p']}\nb: &b " + kExposing + "\n" +
                                        kProxies + "<<: [*a, *b]\n"},
        HostileCase{"TaggedMerge", kProxies + "!!merge <<: " + kExposing + "\n"},
        HostileCase{"MergeThroughAMergedMapping", "inner: &inner " + kExposing +
                                                      "\nouter: &outer {<<: *inner}\n" + kProxies +
                                                      "<<: *outer\n"},
        HostileCase{"MergeInDns",
                    kProxies + "dns:\n  <<: {listen: '0.0.0.0:53', enable: true}\n  ipv6: true\n"},
        HostileCase{"MergeInNtp",
                    kProxies + "ntp:\n  enable: true\n  <<: {write-to-system: true}\n"},
        HostileCase{"MergeInTun", kProxies + "tun:\n  <<: {enable: true, stack: gvisor}\n"},
        HostileCase{"MergeInAProxy",
                    "opts: &opts {udp: true}\nproxies:\n  - {<<: *opts, name: A, type: ss, "
                    "server: a, port: 1}\n"},
        HostileCase{"QuotedKeys",
                    kProxies + "\"external-controller-unix\": /tmp/core.sock\n'authentication': "
                               "['u:p']\n!!str external-ui: /srv/ui\n? tunnels\n: []\n"
                               "dns: {\"listen\": '0.0.0.0:53'}\n"}),
    test_support::CaseName{});

// Aliases cannot make a small subscription stand for a huge configuration.
TEST(RuntimeConfig, AliasExpansionIsBounded) {
  std::string aliased =
      "big: &big '" + std::string(200 * 1024, 'x') + "'\n" + kProxies + "copies: [";
  for (int i = 0; i < 250; ++i)
    aliased += i ? ",*big" : "*big";
  aliased += "]\n";
  ASSERT_LT(aliased.size(), 1024u * 1024u);
  auto built = build_runtime_config(aliased, base_settings(), std::nullopt, false, std::nullopt);
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message(), "YAML 配置格式错误");
  ASSERT_NE(built.error().cause(), nullptr);
  EXPECT_EQ(built.error().cause()->message().substr(0, 69),
            "repetition limit exceeded: aliases stand for more than 40 MiB of text");
}

// Deep nesting without any alias: each item of the innermost list is a line
// indented by twice the depth, and a small subscription a huge text.
TEST(RuntimeConfig, WrittenTextIsBounded) {
  const int depth = 250;
  std::string nested = kProxies + "deep: " + std::string(depth, '[');
  for (int i = 0; i < 140000; ++i)
    nested += i ? ",x" : "x";
  nested += std::string(depth, ']') + "\n";
  ASSERT_LT(nested.size(), 1024u * 1024u);
  auto wide = build_runtime_config(nested, base_settings(), std::nullopt, false, std::nullopt);
  ASSERT_FALSE(wide);
  EXPECT_EQ(wide.error().message(), "配置超过 64 MiB 限制");
}

// --- apply failures ----------------------------------------------------------------------

TEST(ApplyFailure, CarriesStageIoAndRollbackInTheChain) {
  const Error cause = Error::from_errno(ENOSPC).context("写入文件失败：/data/runtime/config.yaml");
  const Error error = apply_failure(rollback_outcome_value(false, true), 2, cause);

  EXPECT_EQ(error.message(), "配置文件恢复失败，请导出诊断并检查配置状态");
  ASSERT_NE(error.payload<RollbackOutcome>(), nullptr);
  EXPECT_EQ(*error.payload<RollbackOutcome>(), RollbackOutcome::files_failed);
  const ApplyFailure* failure = error.payload<ApplyFailure>();
  ASSERT_NE(failure, nullptr);
  EXPECT_EQ(failure->stage, ApplyStage::commit);
  EXPECT_EQ(failure->rollback, RollbackOutcome::files_failed);
  ASSERT_TRUE(failure->io);
  EXPECT_EQ(failure->io->kind, "StorageFull");
  EXPECT_EQ(failure->io->os_code, ENOSPC);
  EXPECT_EQ(failure->io->summary, root_cause(cause).message());
  ASSERT_NE(error.cause(), nullptr);
  EXPECT_EQ(error.cause()->message(), "配置写入失败");
  // The original failure stays in the chain.
  EXPECT_NE(error.chain_text().find("写入文件失败"), std::string::npos);
}

TEST(ApplyFailure, TextWithoutStage) {
  const Error io = apply_failure(0, 7, Error::from_errno(EACCES));
  const ApplyFailure* failure = io.payload<ApplyFailure>();
  ASSERT_NE(failure, nullptr);
  EXPECT_FALSE(failure->stage);
  EXPECT_EQ(apply_error_text(*failure), failure->io->summary);
  EXPECT_EQ(failure->io->kind, "PermissionDenied");

  const Error plain = apply_failure(3, 255, Error("内核拒绝配置"));
  ASSERT_NE(plain.payload<ApplyFailure>(), nullptr);
  EXPECT_EQ(apply_error_text(*plain.payload<ApplyFailure>()), "YAML 操作失败");
  EXPECT_EQ(plain.message(), "配置文件和原运行配置均恢复失败，请导出诊断");

  const Error health = apply_failure(0, 1, Error("timeout"));
  EXPECT_EQ(health.cause()->message(), "重载后的内核健康检查失败");
  EXPECT_EQ(health.message(), "配置提交失败，已恢复旧配置与订阅信息");
}

TEST(ApplyFailure, RollbackOutcomeValues) {
  EXPECT_EQ(rollback_outcome_value(true, true), 0);
  EXPECT_EQ(rollback_outcome_value(false, true), 1);
  EXPECT_EQ(rollback_outcome_value(true, false), 2);
  EXPECT_EQ(rollback_outcome_value(false, false), 3);
}

TEST(ApplyFailure, DetailsJsonForm) {
  FailureDetails health{.stage = ApplyStage::health_check, .io = std::nullopt};
  EXPECT_EQ(encode_json(health).value(), R"({"stage":"health_check","io":null})");
  auto io = decode_json<IoFailure>(R"({"kind":"k","summary":"s"})");
  ASSERT_TRUE(io) << io.error().text();
  EXPECT_FALSE(io->os_code);
  EXPECT_EQ(encode_json(*io).value(), R"({"kind":"k","os_code":null,"summary":"s"})");
}

}  // namespace
}  // namespace vantrell::core
