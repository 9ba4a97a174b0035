// The settings store: loading (missing, empty, oversized, unreadable and
// refused files; a generated secret kept stable), saving, normalisation, the
// order of the validation rules, the protection record check and the
// protection locks.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "client-core/claude/protection_record.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/storage/uuid.hpp"
#include "decode_helpers.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using namespace test_support;
namespace fs = std::filesystem;

constexpr std::string_view kProfile = "9b1c4f1e-2d3a-4b5c-8d7e-6f5a4b3c2d1e";
constexpr std::string_view kLocked = "请先关闭 Claude 保护；保护期间锁定网络修改和更新";

Settings valid_settings() {
  Settings s;
  s.secret = "3f0c2a9e-5b7d-4e1f-9a6c-8d2b4e6f1a3c";
  return s;
}

Protection valid_protection() {
  Protection p;
  p.profile_id = std::string(kProfile);
  p.node = "香港 01";
  p.route = "VNL-Claude-0123456789abcdef0123456789abcdef";
  p.previous.mode = "rule";
  return p;
}

Settings protected_settings() {
  Settings s = valid_settings();
  s.claude_protection = valid_protection();
  s.active_profile = std::string(kProfile);
  return s;
}

std::string message_of(const Result<void>& r) {
  return r ? std::string("<ok>") : r.error().message();
}

// --- validation -------------------------------------------------------------------

using Mutation = std::function<void(Settings&)>;

struct ValidationCase {
  std::string name;
  Mutation mutate;
  std::string error;  // empty: accepted
};

class ValidateSettings : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(ValidateSettings, FirstBrokenRuleWins) {
  Settings s = valid_settings();
  GetParam().mutate(s);
  EXPECT_EQ(message_of(validate_settings(s)), GetParam().error.empty() ? "<ok>" : GetParam().error);
}

void many_exclusions(Settings& s, int count) {
  for (int i = 0; i < count; ++i)
    s.fake_ip_exclusions.push_back("h" + std::to_string(i) + ".example");
}

const std::string kUuid2 = "1c8f2d2b-3e4c-4d6a-9b0f-2e3d4c5b6a7f";

// Each "...Before..." row breaks two rules; the earlier rule's message wins.
INSTANTIATE_TEST_SUITE_P(
    Order, ValidateSettings,
    ::testing::Values(
        ValidationCase{"NewSettings", [](Settings&) {}, ""},
        ValidationCase{"CountBeforeEntryCheck",
                       [](Settings& s) {
                         many_exclusions(s, 65);
                         s.fake_ip_exclusions[0] = "bad name";
                       },
                       "Fake-IP 排除项最多 64 个"},
        ValidationCase{"SixtyFourExclusions", [](Settings& s) { many_exclusions(s, 64); }, ""},
        ValidationCase{"ExclusionBeforeDisabledDefaults",
                       [](Settings& s) {
                         s.fake_ip_exclusions = {"a/b"};
                         s.fake_ip_disabled_defaults = {"example.com"};
                       },
                       "Fake-IP 排除项只能包含域名、通配符和 . - _ + *"},
        ValidationCase{"DisabledDefaultBeforeTextScale",
                       [](Settings& s) {
                         s.fake_ip_disabled_defaults = {"example.com"};
                         s.text_scale = 79;
                       },
                       "只能移除 DNS 覆盖内置的 Fake-IP 排除项"},
        ValidationCase{"DisabledDefaultInOtherCase",
                       [](Settings& s) { s.fake_ip_disabled_defaults = {"LOCALHOST"}; }, ""},
        ValidationCase{"TextScale151BeforeRunMode",
                       [](Settings& s) {
                         s.text_scale = 151;
                         s.run_mode = "Rule";
                       },
                       "字号比例应为 80–150%"},
        ValidationCase{"TextScaleBounds", [](Settings& s) { s.text_scale = 80; }, ""},
        ValidationCase{"TextScale150", [](Settings& s) { s.text_scale = 150; }, ""},
        ValidationCase{"RunModeBeforeDelay",
                       [](Settings& s) {
                         s.run_mode = "Rule";
                         s.delay_interval_minutes = 1441;
                       },
                       "运行模式无效"},
        ValidationCase{"RunModeDirect", [](Settings& s) { s.run_mode = "direct"; }, ""},
        ValidationCase{"Delay1441BeforeUpdateCheck",
                       [](Settings& s) {
                         s.delay_interval_minutes = 1441;
                         s.update_check_interval_minutes = 10081;
                       },
                       "定时测速间隔应为 0–1440 分钟，0 表示关闭"},
        ValidationCase{"IntervalMaxima",
                       [](Settings& s) {
                         s.delay_interval_minutes = 1440;
                         s.update_check_interval_minutes = 10080;
                         s.subscription_update_interval_minutes = 10080;
                       },
                       ""},
        ValidationCase{"UpdateCheckBeforeSubscriptionUpdate",
                       [](Settings& s) {
                         s.update_check_interval_minutes = 10081;
                         s.subscription_update_interval_minutes = 10081;
                       },
                       "更新检查间隔应为 0–10080 分钟，0 表示关闭"},
        ValidationCase{"SubscriptionUpdateBeforePorts",
                       [](Settings& s) {
                         s.subscription_update_interval_minutes = 10081;
                         s.mixed_port = 0;
                       },
                       "订阅更新间隔应为 0–10080 分钟，0 表示关闭"},
        ValidationCase{"EqualPortsBeforeSecret",
                       [](Settings& s) {
                         s.mixed_port = s.controller_port;
                         s.secret.clear();
                       },
                       "控制端口与代理端口必须非零且不能相同"},
        ValidationCase{"ControllerPortZero", [](Settings& s) { s.controller_port = 0; },
                       "控制端口与代理端口必须非零且不能相同"},
        ValidationCase{"SecretBeforeRuleProfiles",
                       [](Settings& s) {
                         s.secret.clear();
                         s.rule_profiles.emplace("default", ProfileRules{});
                       },
                       "控制接口密钥不能为空"},
        ValidationCase{"RuleProfileKeyBeforeApplicationRules",
                       [](Settings& s) {
                         s.rule_profiles.emplace("default", ProfileRules{});
                         s.application_rules.emplace("default", std::vector<ApplicationRule>{});
                       },
                       "规则所属的订阅 ID 无效"},
        ValidationCase{"RuleSetOfAnEarlierKeyFirst",
                       [](Settings& s) {
                         ProfileRules bad;
                         bad.order = {"x", "x"};
                         s.rule_profiles.emplace("0" + kUuid2.substr(1), bad);
                         s.rule_profiles.emplace("zzz", ProfileRules{});
                       },
                       "规则排序不能包含重复项"},
        ValidationCase{"ApplicationRulesKey",
                       [](Settings& s) {
                         s.application_rules.emplace("default", std::vector<ApplicationRule>{});
                       },
                       "应用规则所属的订阅 ID 无效"},
        ValidationCase{"ApplicationRulesBeforeProtection",
                       [](Settings& s) {
                         ApplicationRule bad;
                         bad.package = "a..b";
                         s.application_rules.emplace(kUuid2, std::vector{bad});
                         s.claude_protection = valid_protection();
                       },
                       "应用包名无效"},
        ValidationCase{"ProtectionRecordBeforeProfileMatch",
                       [](Settings& s) {
                         s.claude_protection = valid_protection();
                         s.claude_protection->mac_dns_port = 53;
                       },
                       "Claude 保护本机 DNS 端口无效"},
        ValidationCase{"ProtectionWithoutActiveProfile",
                       [](Settings& s) { s.claude_protection = valid_protection(); },
                       "Claude 保护的订阅与当前订阅不一致"},
        ValidationCase{"ProtectionOfAnotherProfile",
                       [](Settings& s) {
                         s.claude_protection = valid_protection();
                         s.active_profile = kUuid2;
                       },
                       "Claude 保护的订阅与当前订阅不一致"},
        ValidationCase{"ProtectionOfTheActiveProfile",
                       [](Settings& s) { s = protected_settings(); }, ""}),
    CaseName{});

TEST(ValidateSettings, KeyErrorsKeepTheUuidReadersCause) {
  Settings s = valid_settings();
  s.rule_profiles.emplace("default", ProfileRules{});
  auto result = validate_settings(s);
  ASSERT_FALSE(result);
  ASSERT_NE(result.error().cause(), nullptr);
  EXPECT_EQ(result.error().cause()->message(), parse_uuid("default").error().message());
}

// --- protection record --------------------------------------------------------------

struct ProtectionCase {
  std::string name;
  std::function<void(Protection&)> mutate;
  std::string error;  // empty: accepted
};

class ValidateProtectionRecord : public ::testing::TestWithParam<ProtectionCase> {};

TEST_P(ValidateProtectionRecord, FirstBrokenRuleWins) {
  Protection p = valid_protection();
  GetParam().mutate(p);
  EXPECT_EQ(message_of(validate_protection_record(p)),
            GetParam().error.empty() ? "<ok>" : GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ValidateProtectionRecord,
    ::testing::Values(
        ProtectionCase{"Valid", [](Protection&) {}, ""},
        ProtectionCase{"ProfileIdNotUuid", [](Protection& p) { p.profile_id = "default"; },
                       parse_uuid("default").error().message()},
        ProtectionCase{"FixedGroupNotLockedBeforeLockedCheck",
                       [](Protection& p) {
                         p.locked_groups.emplace("", "bad key");
                         p.fixed_groups.emplace("auto", "node");
                       },
                       "Claude 保护的自动组恢复记录无效"},
        ProtectionCase{"LockedGroupEmptyValue",
                       [](Protection& p) { p.locked_groups.emplace("auto", ""); },
                       "Claude 保护自动组锁定记录无效"},
        ProtectionCase{"FixedGroupOfALockedGroup",
                       [](Protection& p) {
                         p.locked_groups.emplace("auto", "node");
                         p.fixed_groups.emplace("auto", "other");
                       },
                       ""},
        ProtectionCase{"SystemDnsWithPort", [](Protection& p) { p.system_dns = {"1.1.1.1:53"}; },
                       "Claude 保护原 DNS 记录无效"},
        ProtectionCase{"SystemDnsWithNul",
                       [](Protection& p) { p.system_dns = {std::string("1.1.1.1\0x", 9)}; },
                       "Claude 保护原 DNS 记录无效"},
        ProtectionCase{"SplitDnsMulticastServer",
                       [](Protection& p) {
                         p.split_dns = {SplitDns{"corp", {ip("224.0.0.1")}, {}}};
                       },
                       "Claude 保护分域 DNS 记录无效"},
        ProtectionCase{"SplitDnsUnspecifiedV6",
                       [](Protection& p) {
                         p.split_dns = {SplitDns{"corp", {ip("::")}, {}}};
                       },
                       "Claude 保护分域 DNS 记录无效"},
        ProtectionCase{"SplitDnsBadInterface",
                       [](Protection& p) {
                         p.split_dns = {SplitDns{"corp.example", {ip("10.0.0.53")}, "tun-0"}};
                       },
                       "Claude 保护分域 DNS 记录无效"},
        ProtectionCase{"SplitDnsValid",
                       [](Protection& p) {
                         p.split_dns = {SplitDns{
                             "corp.example", {ip("10.0.0.53"), ip("fd00::53")}, "tailscale0"}};
                       },
                       ""},
        ProtectionCase{"TailscaleInterfaceWithHyphen",
                       [](Protection& p) { p.tailscale_dns_interface = "ts-0"; },
                       "Claude 保护 Tailscale DNS 接口无效"},
        ProtectionCase{"LocalDnsPort1023", [](Protection& p) { p.mac_dns_port = 1023; },
                       "Claude 保护本机 DNS 端口无效"},
        ProtectionCase{"LocalDnsPort1024", [](Protection& p) { p.mac_dns_port = 1024; }, ""},
        ProtectionCase{"NodeEmpty", [](Protection& p) { p.node.clear(); }, "Claude 保护节点无效"},
        ProtectionCase{"NodeDirect", [](Protection& p) { p.node = "DIRECT"; },
                       "请先选择可用的代理节点"},
        ProtectionCase{"NodeLowerCaseDirect", [](Protection& p) { p.node = "direct"; }, ""},
        ProtectionCase{"ProviderEmpty", [](Protection& p) { p.provider = ""; },
                       "Claude 保护的代理集合无效"},
        ProtectionCase{
            "RouteWithHyphenatedUuid",
            [](Protection& p) { p.route = "VNL-Claude-01234567-89ab-cdef-0123-456789abcdef"; },
            "Claude 保护线路无效"},
        ProtectionCase{
            "RouteNotHex",
            [](Protection& p) { p.route = "VNL-Claude-zzzz-ZZZZ-0123456789abcdef012345"; }, ""},
        ProtectionCase{"PreviousModeGlobalCapital",
                       [](Protection& p) { p.previous.mode = "Global"; },
                       "Claude 保护恢复模式无效"},
        ProtectionCase{"SelectorNameTooLong",
                       [](Protection& p) {
                         p.previous.selectors = {{"g", std::string(513, 'n')}};
                       },
                       "Claude 保护恢复记录过大"}),
    CaseName{});

// --- protection locks and derived values -----------------------------------------------

TEST(ProtectionLocks, OnlyWhileAProtectionIsActive) {
  EXPECT_TRUE(protection_lock_error(valid_settings()));
  EXPECT_EQ(message_of(protection_lock_error(protected_settings())), kLocked);

  Settings free_current = valid_settings();
  Settings free_next = free_current;
  free_next.mixed_port = 7000;
  EXPECT_TRUE(protection_change_lock_error(free_current, free_next));
}

struct ChangeCase {
  std::string name;
  Mutation change;
  bool allowed;
};

class ProtectionChangeLock : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(ProtectionChangeLock, OnlyDisplayFieldsMayChange) {
  const Settings current = protected_settings();
  Settings next = current;
  GetParam().change(next);
  auto result = protection_change_lock_error(current, next);
  if (GetParam().allowed) {
    EXPECT_TRUE(result) << result.error().message();
  } else {
    EXPECT_EQ(message_of(result), kLocked);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ProtectionChangeLock,
    ::testing::Values(
        ChangeCase{"Nothing", [](Settings&) {}, true},
        ChangeCase{"AllDisplayFields",
                   [](Settings& s) {
                     s.dark = !s.dark;
                     s.theme_mode = ThemeMode::light;
                     s.appearance_style = Style::christmas;
                     s.theme_pack_disabled = true;
                     s.hide_seasonal_greeting = true;
                     s.language = LanguagePreference::en;
                     s.accent_color = AccentColor::rose;
                     s.text_scale = 120;
                     s.tray_speed = true;
                     s.node_sort = NodeSort::latency_descending;
                     s.proxy_groups_paginated = true;
                     s.profiles_paginated = true;
                     s.tui_node_sort = NodeSort::name;
                   },
                   true},
        ChangeCase{"MixedPort", [](Settings& s) { s.mixed_port = 7000; }, false},
        ChangeCase{"Ipv6", [](Settings& s) { s.ipv6 = false; }, false},
        ChangeCase{"ActiveProfile", [](Settings& s) { s.active_profile.reset(); }, false},
        ChangeCase{"Secret", [](Settings& s) { s.secret = "other"; }, false},
        ChangeCase{"GlobalOverride", [](Settings& s) { s.global_override_enabled = true; }, false},
        ChangeCase{"ProtectionContent", [](Settings& s) { s.claude_protection->node = "日本"; },
                   false},
        ChangeCase{"ProtectionOff", [](Settings& s) { s.claude_protection.reset(); }, false},
        ChangeCase{"FakeIpList", [](Settings& s) { s.fake_ip_exclusions = {"a.example"}; }, false},
        ChangeCase{"RuleToggles", [](Settings& s) { s.rule_overrides.enabled[0] = true; }, false},
        ChangeCase{"DisplayAndNetworkTogether",
                   [](Settings& s) {
                     s.accent_color = AccentColor::blue;
                     s.udp = false;
                   },
                   false}),
    CaseName{});

TEST(DerivedValues, EffectivePortsAndFakeIp) {
  Settings s = valid_settings();
  s.direct_download_port = 7899;
  EXPECT_EQ(effective_ports(s), (std::pair<std::uint16_t, std::uint16_t>{7897, 7899}));
  Settings p = protected_settings();
  p.direct_download_port = 7899;
  EXPECT_EQ(effective_ports(p), (std::pair<std::uint16_t, std::uint16_t>{7897, 0}));

  EXPECT_TRUE(fake_ip_effective(s));
  s.dns_override = false;
  EXPECT_FALSE(fake_ip_effective(s));
}

// --- normalisation ------------------------------------------------------------------

TEST(NormalizeSettings, FakeIpNeedsTheDnsOverride) {
  Settings s = valid_settings();
  s.dns_override = false;
  normalize_settings(s);
  EXPECT_FALSE(s.fake_ip);
  Settings on = valid_settings();
  normalize_settings(on);
  EXPECT_TRUE(on.fake_ip);
}

TEST(NormalizeSettings, CleansBothListsAndSpellsBuiltinsAsTheTableDoes) {
  Settings s = valid_settings();
  s.fake_ip_exclusions = {
      " Example.com\u3000", "example.com",    "",          " \t",      "other.example",
      "STRASSE.example",    "straße.example", "ǅ.example", "ǆ.example"};
  s.fake_ip_disabled_defaults = {"LOCALHOST", "localhost ", "+.LAN"};
  normalize_settings(s);
  // Full lower-casing: "ǅ" and "ǆ" fold to the same letter; "ß" is not "ss".
  EXPECT_EQ(s.fake_ip_exclusions,
            (std::vector<std::string>{"Example.com", "other.example", "STRASSE.example",
                                      "straße.example", "ǅ.example"}));
  EXPECT_EQ(s.fake_ip_disabled_defaults, (std::vector<std::string>{"localhost", "+.lan"}));
}

// --- loading and saving ---------------------------------------------------------------

TEST(LoadSettings, MissingFileIsCreatedWithNewSettingsOnce) {
  TempDir dir;
  const fs::path data = dir / "data";  // the data directory does not exist yet
  auto missing = load_settings(data);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "无法读取设置文件：" + (data / "settings.json").string());
  EXPECT_TRUE(is_not_found(missing.error()));

  auto created = load_settings_or_defaults(data);
  ASSERT_TRUE(created) << created.error().chain_text();
  EXPECT_EQ(created->controller_port, 9090);
  EXPECT_EQ(created->mixed_port, 7897);
  EXPECT_TRUE(parse_uuid(created->secret));
  EXPECT_EQ(read_file(data / "settings.json"), write_settings_json(*created));

  auto again = load_settings_or_defaults(data);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *created);
}

TEST(LoadSettings, FileWithoutSecretKeepsTheSecretItWasGiven) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"mixed_port": 7000, "unknown": [1, 2]})");
  auto first = load_settings(dir.path());
  ASSERT_TRUE(first) << first.error().chain_text();
  EXPECT_EQ(first->mixed_port, 7000);
  EXPECT_EQ(read_file(dir / "settings.json"), write_settings_json(*first));

  auto second = load_settings(dir.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(second->secret, first->secret);
}

TEST(LoadSettings, FileWithoutSecretThatIsInvalidIsLeftAlone) {
  TempDir dir;
  const std::string text = R"({"text_scale": 200})";
  write_file(dir / "settings.json", text);
  auto loaded = load_settings_or_defaults(dir.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "字号比例应为 80–150%");
  EXPECT_EQ(read_file(dir / "settings.json"), text);
}

TEST(LoadSettings, StoredSecretIsNotRewritten) {
  TempDir dir;
  const std::string text = R"({"secret": "s", "dns_override": false, "fake_ip": true})";
  write_file(dir / "settings.json", text);
  auto loaded = load_settings(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->secret, "s");
  EXPECT_FALSE(loaded->fake_ip);
  EXPECT_EQ(read_file(dir / "settings.json"), text);
}

struct RefusedCase {
  std::string name;
  std::string text;
  std::string message_prefix;
};

class RefusedSettingsFile : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedSettingsFile, IsReportedAndNeverReplaced) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  write_file(path, GetParam().text);
  auto loaded = load_settings_or_defaults(dir.path());
  ASSERT_FALSE(loaded);
  const std::string expected = GetParam().message_prefix == "设置文件格式错误："
                                   ? "设置文件格式错误：" + path.string()
                                   : GetParam().message_prefix;
  EXPECT_EQ(loaded.error().message(), expected);
  EXPECT_EQ(read_file(path), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedSettingsFile,
    ::testing::Values(
        RefusedCase{"Empty", "", "设置文件格式错误："},
        RefusedCase{"NotJson", "settings", "设置文件格式错误："},
        RefusedCase{"DuplicateKey", R"({"dark": true, "dark": true})", "设置文件格式错误："},
        RefusedCase{"TrailingText", "{} x", "设置文件格式错误："},
        RefusedCase{"PortOutOfRange", R"({"controller_port": 70000})", "设置文件格式错误："},
        RefusedCase{"RuleProfileKey", R"({"secret": "s", "rule_profiles": {"default": {}}})",
                    "规则所属的订阅 ID 无效"}),
    CaseName{});

TEST(LoadSettings, ParseErrorKeepsTheReadersDescription) {
  TempDir dir;
  write_file(dir / "settings.json", R"({"dark": true, "dark": true})");
  auto loaded = load_settings(dir.path());
  ASSERT_FALSE(loaded);
  ASSERT_NE(loaded.error().cause(), nullptr);
  EXPECT_NE(loaded.error().cause()->message().find("duplicate field `dark`"), std::string::npos)
      << loaded.error().cause()->message();
}

TEST(LoadSettings, DirectoryInPlaceOfTheFileIsUnreadableNotMissing) {
  TempDir dir;
  fs::create_directory(dir / "settings.json");
  auto loaded = load_settings_or_defaults(dir.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "无法读取设置文件：" + (dir / "settings.json").string());
  EXPECT_FALSE(is_not_found(loaded.error()));
  EXPECT_TRUE(fs::is_directory(dir / "settings.json"));
}

TEST(LoadSettings, OversizedFileIsRefusedWithTheLimit) {
  TempDir dir;
  const fs::path path = dir / "settings.json";
  write_file(path, "{}");
  fs::resize_file(path, kSettingsFileLimit + 1);  // sparse: nothing is written
  auto loaded = load_settings_or_defaults(dir.path());
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(), "无法读取设置文件：" + path.string());
  ASSERT_NE(loaded.error().cause(), nullptr);
  EXPECT_EQ(loaded.error().cause()->message(), "配置超过 16 MiB 限制");
  EXPECT_EQ(fs::file_size(path), kSettingsFileLimit + 1);
}

TEST(SaveSettings, WritesANormalisedCopyAndLeavesTheCallersRecord) {
  TempDir dir;
  Settings s = valid_settings();
  s.dns_override = false;
  s.fake_ip_exclusions = {" a.example ", "A.example"};
  const Settings before = s;
  ASSERT_TRUE(save_settings(dir.path(), s));
  EXPECT_EQ(s, before);
  auto loaded = load_settings(dir.path());
  ASSERT_TRUE(loaded);
  EXPECT_FALSE(loaded->fake_ip);
  EXPECT_EQ(loaded->fake_ip_exclusions, std::vector<std::string>{"a.example"});
  EXPECT_EQ(loaded->secret, s.secret);
}

TEST(SaveSettings, InvalidRecordWritesNothing) {
  TempDir dir;
  Settings s = valid_settings();
  ASSERT_TRUE(save_settings(dir.path(), s));
  const std::string stored = read_file(dir / "settings.json");
  s.run_mode = "Rule";
  EXPECT_EQ(message_of(save_settings(dir.path(), s)), "运行模式无效");
  EXPECT_EQ(read_file(dir / "settings.json"), stored);
}

TEST(SaveSettings, ProtectedSettingsRoundTrip) {
  TempDir dir;
  const Settings s = protected_settings();
  ASSERT_TRUE(save_settings(dir.path(), s));
  auto loaded = load_settings(dir.path());
  ASSERT_TRUE(loaded) << loaded.error().chain_text();
  EXPECT_EQ(*loaded, s);
}

}  // namespace
}  // namespace vantrell::core
