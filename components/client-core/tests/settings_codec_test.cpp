// settings.json: the exact bytes of the written form, the defaults that
// missing keys take, the start-up language view, the built-in defaults and
// the texts of every refusal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/config/settings.hpp"
#include "client-core/storage/uuid.hpp"
#include "decode_helpers.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using namespace test_support;

// Every field away from its new value, every optional key present, and texts
// that need escaping; written out it must be exactly the fixture
// settings_full.json.
Settings full_settings() {
  Settings s;
  s.controller_port = 19090;
  s.mixed_port = 17897;
  s.direct_download_port = 17898;
  s.secret = "3f0c2a9e-5b7d-4e1f-9a6c-8d2b4e6f1a3c";
  s.dark = false;
  s.theme_mode = ThemeMode::light;
  s.appearance_style = Style::christmas;
  s.theme_pack_disabled = true;
  s.hide_seasonal_greeting = true;
  s.language = LanguagePreference::en;
  s.accent_color = AccentColor::slate;
  s.text_scale = 125;
  s.tray_speed = true;
  s.update_prereleases = true;
  s.update_check_interval_minutes = 1440;
  s.dns_override = false;
  s.fake_ip = false;
  s.fake_ip_exclusions = {"*.lan", "例子.测试"};
  s.fake_ip_disabled_defaults = {"localhost"};
  s.ipv6 = false;
  s.udp = false;

  Protection p;
  p.profile_id = "9b1c4f1e-2d3a-4b5c-8d7e-6f5a4b3c2d1e";
  p.node = "香港 01";
  p.provider = "air\"port\\";
  p.system_dns = {"192.168.1.1"};
  p.split_dns = {SplitDns{"corp.example", {ip("10.0.0.53"), ip("fd00::53")}, "tailscale0"},
                 SplitDns{"home.arpa", {ip("192.168.1.1")}, std::nullopt}};
  p.tailscale_dns_interface = "tailscale0";
  p.mac_dns_port = 0;
  p.locked_groups = {{"自动选择", "香港 01"}, {"Auto", "x"}};
  p.fixed_groups = {{"Fallback", "日本 02"}};
  p.route = "VNL-Claude-0123456789abcdef0123456789abcdef";
  p.previous = Previous{"global", ProxyMode::system, {{"Proxy", "香港 01"}, {"Proxy", "日本 02"}}};
  p.previous_mobile_vpn_plan = MobileVpnPlan::unset;
  s.claude_protection = p;

  s.delay_interval_minutes = 0;
  s.subscription_update_interval_minutes = 10080;
  s.active_profile = p.profile_id;
  s.run_mode = "global";
  s.proxy_mode = ProxyMode::tun;
  s.node_sort = NodeSort::latency_descending;
  s.proxy_groups_paginated = true;
  s.profiles_paginated = true;
  s.tui_node_sort = NodeSort::name;
  s.rule_overrides.enabled = {true, false, true, false, true};
  s.global_override_enabled = true;

  ProfileRules rules;
  rules.enabled = {false, true, false, false, false};
  rules.custom = {CustomRule{"6f1d2c3b-4a5e-4f60-8a7b-9c0d1e2f3a4b",
                             "DOMAIN-SUFFIX,example.com,DIRECT\ttab", true},
                  CustomRule{"7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d", "MATCH,REJECT", false}};
  rules.order = {"7a8b9c0d-1e2f-4a3b-8c4d-5e6f7a8b9c0d", "shortcut-1"};
  // Inserted out of byte order on purpose: the file lists keys sorted.
  s.rule_profiles.emplace("b0000000-0000-4000-8000-000000000000", rules);
  s.rule_profiles.emplace("A0000000-0000-4000-8000-000000000000", ProfileRules{});

  ApplicationRule browser;
  browser.package = "org.mozilla.firefox";
  browser.target = ApplicationTarget{TargetKind::node, "香港 01", "airport", "ab12"};
  browser.reject_missing = true;
  browser.group = ApplicationLabel{"g1", "浏览器"};
  ApplicationRule plain;
  plain.package = "com.example.app";
  s.application_rules.emplace(p.profile_id, std::vector{browser, plain});
  return s;
}

// Every field in the array form, then one element too many.
constexpr std::string_view kThirtySixElements =
    R"([9090,7897,0,"s",true,null,"automatic",false,false,"system","teal",100,false,false,360,)"
    R"(true,true,[],[],true,true,null,5,360,null,"rule","off","name",false,false,)"
    R"("latency_ascending",[],false,{},{},1])";

// The new record written compactly, with S standing for the secret.
constexpr std::string_view kNewSettingsCompact =
    R"({"controller_port":9090,"mixed_port":7897,"direct_download_port":0,"secret":S,"dark":true,)"
    R"("theme_mode":null,"language":"system","accent_color":"teal","text_scale":100,)"
    R"("tray_speed":false,"update_prereleases":false,"update_check_interval_minutes":360,)"
    R"("dns_override":true,"fake_ip":true,"fake_ip_exclusions":[],"fake_ip_disabled_defaults":[],)"
    R"("ipv6":true,"udp":true,"claude_protection":null,"delay_interval_minutes":5,)"
    R"("subscription_update_interval_minutes":360,"active_profile":null,"run_mode":"rule",)"
    R"("proxy_mode":"off","node_sort":"name","proxy_groups_paginated":false,)"
    R"("profiles_paginated":false,"tui_node_sort":"latency_ascending",)"
    R"("rule_overrides":{"enabled":[false,false,false,false,false]},"rule_profiles":{},)"
    R"("application_rules":{}})";

std::string with_secret(std::string_view text, const std::string& secret) {
  std::string out(text);
  std::size_t at = out.find('S', out.find("\"secret\":"));
  out.replace(at, 1, "\"" + secret + "\"");
  return out;
}

// The 36-character lower-case hyphenated text of a version-4 UUID.
bool is_v4_uuid_text(const std::string& s) {
  if (s.size() != 36) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
    bool hex = (s[i] >= '0' && s[i] <= '9') || (s[i] >= 'a' && s[i] <= 'f');
    if (hyphen ? s[i] != '-' : !hex) return false;
  }
  return s[14] == '4' && std::string_view("89ab").find(s[19]) != std::string_view::npos;
}

TEST(SettingsJson, NewRecordHasTheFixedValuesAndAFreshSecret) {
  Settings a = new_settings();
  Settings b = new_settings();
  EXPECT_TRUE(is_v4_uuid_text(a.secret)) << a.secret;
  EXPECT_NE(a.secret, b.secret);
  EXPECT_EQ(a.controller_port, 9090);
  EXPECT_EQ(a.mixed_port, 7897);
  EXPECT_TRUE(a.dark);
  // Apart from the secret, two new records are the same.
  b.secret = a.secret;
  EXPECT_EQ(a, b);
}

TEST(SettingsJson, NewRecordWrittenExactly) {
  Settings s = new_settings();
  EXPECT_EQ(encode_json(s).value(), with_secret(kNewSettingsCompact, s.secret));

  std::string pretty = write_settings_json(s);
  EXPECT_EQ(pretty, with_secret(read_fixture("settings_new.json"), s.secret));
  EXPECT_EQ(pretty.back(), '}');  // no line feed after the closing brace
  // The four keys that are left out at their new values.
  for (const char* key : {"appearance_style", "theme_pack_disabled", "hide_seasonal_greeting",
                          "global_override_enabled"}) {
    EXPECT_EQ(pretty.find(key), std::string::npos) << key;
  }
}

TEST(SettingsJson, FullRecordWrittenExactlyAndReadBack) {
  const Settings s = full_settings();
  const std::string fixture = read_fixture("settings_full.json");
  EXPECT_EQ(write_settings_json(s), fixture);

  auto back = read_settings_json(fixture);
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, s);

  // The compact text and the in-memory value read back to the same record.
  auto compact = decode_json<Settings>(encode_json(s).value());
  ASSERT_TRUE(compact) << compact.error().text();
  EXPECT_EQ(*compact, s);
  auto value = decode_json_value<Settings>(to_json_value(s).value());
  ASSERT_TRUE(value) << value.error().text();
  EXPECT_EQ(*value, s);
}

TEST(SettingsJson, OmittedKeysReadBackAsTheValuesThatOmittedThem) {
  Settings s = new_settings();
  s.appearance_style = Style::original;
  std::string text = write_settings_json(s);
  EXPECT_NE(text.find("\"appearance_style\": \"original\""), std::string::npos);
  EXPECT_EQ(read_settings_json(text).value(), s);

  s = new_settings();
  auto back = read_settings_json(write_settings_json(s));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, s);
  // Keys the writer never writes are still accepted with those values.
  auto explicit_defaults = read_settings_json(
      R"({"secret":"x","appearance_style":"automatic","theme_pack_disabled":false})");
  ASSERT_TRUE(explicit_defaults);
  EXPECT_EQ(explicit_defaults->appearance_style, Style::automatic);
  EXPECT_FALSE(explicit_defaults->theme_pack_disabled);
}

TEST(SettingsJson, MissingKeysTakeTheNewValues) {
  for (std::string_view text : {"{}", "[]", " {\n} \n"}) {
    SCOPED_TRACE(text);
    auto a = read_settings_json(text);
    auto b = read_settings_json(text);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(is_v4_uuid_text(a->secret));
    EXPECT_NE(a->secret, b->secret);  // each read draws its own secret
    Settings expected = new_settings();
    expected.secret = a->secret;
    EXPECT_EQ(*a, expected);
  }

  // Present keys keep their values; the rest are new values.
  auto partial =
      read_settings_json(R"({"mixed_port": 1080, "run_mode": "direct", "future": {"a": [1]}})");
  ASSERT_TRUE(partial);
  Settings expected = new_settings();
  expected.secret = partial->secret;
  expected.mixed_port = 1080;
  expected.run_mode = "direct";
  EXPECT_EQ(*partial, expected);

  // The array form fills fields in declaration order; a short array is fine.
  auto short_array = read_settings_json("[8080]");
  ASSERT_TRUE(short_array);
  EXPECT_EQ(short_array->controller_port, 8080);
  EXPECT_EQ(short_array->mixed_port, 7897);

  // A nested record missing keys takes its own defaults.
  auto nested = read_settings_json(R"({"rule_profiles": {"k": {}}, "rule_overrides": []})");
  ASSERT_TRUE(nested);
  EXPECT_EQ(nested->rule_profiles.at("k"), ProfileRules{});
  EXPECT_EQ(nested->rule_overrides, RuleOverrides{});
}

TEST(SettingsJson, AcceptedEdgeValues) {
  auto s = read_settings_json(
      R"({"controller_port": 65535, "delay_interval_minutes": 4294967295, "theme_mode": null,)"
      R"( "language": {"en": null}, "claude_protection": null, "active_profile": null})");
  ASSERT_TRUE(s) << s.error().text();
  EXPECT_EQ(s->controller_port, 65535);
  EXPECT_EQ(s->delay_interval_minutes, 4294967295u);
  EXPECT_FALSE(s->theme_mode);
  EXPECT_EQ(s->language, LanguagePreference::en);
  EXPECT_FALSE(s->claude_protection);
}

// One setting changed through the in-memory value, as the control command
// "config-set" does: the whole record is read back with the same checks.
TEST(SettingsJson, ChangedThroughTheInMemoryValue) {
  const Settings current = full_settings();
  auto change = [&](std::string_view key, JsonValue v) {
    JsonValue value = to_json_value(current).value();
    value.as_object()[std::string(key)] = std::move(v);
    return decode_json_value<Settings>(std::move(value));
  };
  auto changed = change("mixed_port", JsonValue(1080));
  ASSERT_TRUE(changed) << changed.error().text();
  Settings expected = current;
  expected.mixed_port = 1080;
  EXPECT_EQ(*changed, expected);

  EXPECT_EQ(change("mixed_port", JsonValue(65536)).error().text(),
            "invalid value: integer `65536`, expected u16");
  EXPECT_EQ(change("language", JsonValue(1)).error().text(),
            "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(change("accent_color", JsonValue::Object{}).error().text(),
            "invalid value: map, expected map with a single key");
  // The value form lists members by key, not in declaration order.
  std::string text = encode_json(to_json_value(current).value()).value();
  EXPECT_EQ(text.rfind("{\"accent_color\":", 0), 0u) << text.substr(0, 40);

  auto array = parse_json_value(kThirtySixElements);
  ASSERT_TRUE(array);
  EXPECT_EQ(decode_json_value<Settings>(std::move(*array)).error().text(),
            "invalid length 36, expected fewer elements in array");
}

TEST(SettingsJson, StoreLearnsWhenTheSecretWasGenerated) {
  struct Case {
    std::string_view text;
    bool generated;
  };
  for (const Case& c : std::vector<Case>{
           {"{}", true},
           {R"({"mixed_port": 1})", true},
           {R"({"secret": "kept"})", false},
           {R"({"x": {"secret": "nested keys do not count"}})", true},
           {R"([1, 2, 3])", true},
           {R"([1, 2, 3, "kept"])", false},
       }) {
    SCOPED_TRACE(c.text);
    auto read = read_settings_json_for_store(c.text);
    ASSERT_TRUE(read) << read.error().text();
    EXPECT_EQ(read->secret_generated, c.generated);
    if (!c.generated) {
      EXPECT_EQ(read->settings.secret, "kept");
    }
    auto plain = read_settings_json(c.text);
    ASSERT_TRUE(plain);
    plain->secret = read->settings.secret;
    EXPECT_EQ(read->settings, *plain);
  }
  // Refusals are the same as those of the plain reader.
  EXPECT_EQ(read_settings_json_for_store(R"({"secret": 1})").error().text(),
            "invalid type: integer `1`, expected a string at line 1 column 13");
}

TEST(SettingsJson, StoredLanguageReadsOnlyTheLanguage) {
  EXPECT_EQ(read_stored_language_json(write_settings_json(full_settings())).value(),
            LanguagePreference::en);
  EXPECT_EQ(read_stored_language_json("{}").value(), LanguagePreference::system);
  EXPECT_EQ(read_stored_language_json("[]").value(), LanguagePreference::system);
  EXPECT_EQ(read_stored_language_json(R"(["zh-CN"])").value(), LanguagePreference::zh_cn);
  // Other keys are not checked, so a file the full reader refuses still
  // gives its language.
  const std::string_view refused = R"({"controller_port": "bad", "language": "zh-CN", "dark": 3})";
  EXPECT_FALSE(read_settings_json(refused));
  EXPECT_EQ(read_stored_language_json(refused).value(), LanguagePreference::zh_cn);

  EXPECT_EQ(read_stored_language_json(R"({"language": "en", "language": "en"})").error().text(),
            "duplicate field `language` at line 1 column 30");
  EXPECT_EQ(read_stored_language_json(R"({"language": "fr"})").error().text(),
            "unknown variant `fr`, expected one of `system`, `zh-CN`, `en` at line 1 column 18");
  EXPECT_EQ(read_stored_language_json(R"(["en", "zh-CN"])").error().text(),
            "trailing characters at line 1 column 8");
  EXPECT_EQ(read_stored_language_json("").error().text(),
            "EOF while parsing a value at line 1 column 0");
}

TEST(SettingsJson, BuiltInDefaultsText) {
  EXPECT_EQ(kBundledSettingsDefaults.size(), 99u);
  auto d = decode_json<Defaults>(kBundledSettingsDefaults);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->controller_port, 9090);
  EXPECT_EQ(d->mixed_port, 7897);
  EXPECT_TRUE(d->dark);
  EXPECT_EQ(decode_json<Defaults>(R"({"controller_port": 1, "mixed_port": 2})").error().text(),
            "missing field `dark` at line 1 column 39");
  EXPECT_EQ(decode_json<Defaults>("[1, 2]").error().text(),
            "invalid length 2, expected struct Defaults with 3 elements at line 1 column 6");
}

// --- refusals -------------------------------------------------------------------

struct SettingsRefusalCase {
  std::string name;
  std::string text;
  std::string error;
};

class SettingsRefusal : public ::testing::TestWithParam<SettingsRefusalCase> {};

TEST_P(SettingsRefusal, GivesTheExactText) {
  auto r = read_settings_json(GetParam().text);
  ASSERT_FALSE(r) << "accepted: " << GetParam().text;
  EXPECT_EQ(r.error().text(), GetParam().error);
}

constexpr std::string_view kRequiredProtection =
    R"("profile_id": "p", "node": "n", "route": "r", "previous": {"mode": "rule", "proxy_mode": "off", "selectors": []})";

std::string protection_with(std::string_view extra) {
  return std::string(R"({"claude_protection": {)") + std::string(kRequiredProtection) +
         std::string(extra) + "}}";
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsRefusal,
    ::testing::Values(
        SettingsRefusalCase{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        SettingsRefusalCase{"Blank", "  \n  ", "EOF while parsing a value at line 2 column 2"},
        SettingsRefusalCase{
            "NotAnObject", "1",
            "invalid type: integer `1`, expected struct Settings at line 1 column 1"},
        SettingsRefusalCase{"TrailingText", "{} x", "trailing characters at line 1 column 4"},
        SettingsRefusalCase{"Unterminated", R"({"dark": true)",
                            "EOF while parsing an object at line 1 column 13"},
        SettingsRefusalCase{"PortTooLarge", R"({"controller_port": 70000})",
                            "invalid value: integer `70000`, expected u16 at line 1 column 26"},
        SettingsRefusalCase{"PortNegative", R"({"mixed_port": -1})",
                            "invalid value: integer `-1`, expected u16 at line 1 column 18"},
        SettingsRefusalCase{
            "PortFraction", R"({"controller_port": 9090.5})",
            "invalid type: floating point `9090.5`, expected u16 at line 1 column 27"},
        SettingsRefusalCase{"PortAsString", R"({"controller_port": "9090"})",
                            "invalid type: string \"9090\", expected u16 at line 1 column 27"},
        SettingsRefusalCase{
            "IntervalTooLarge", R"({"delay_interval_minutes": 4294967296})",
            "invalid value: integer `4294967296`, expected u32 at line 1 column 38"},
        SettingsRefusalCase{"FlagAsNumber", R"({"udp": 1})",
                            "invalid type: integer `1`, expected a boolean at line 1 column 10"},
        SettingsRefusalCase{"SecretNull", R"({"secret": null})",
                            "invalid type: null, expected a string at line 1 column 16"},
        SettingsRefusalCase{
            "LanguageUnknown", R"({"language": "fr"})",
            "unknown variant `fr`, expected one of `system`, `zh-CN`, `en` at line 1 column 18"},
        SettingsRefusalCase{"LanguageNull", R"({"language": null})",
                            "expected value at line 1 column 14"},
        SettingsRefusalCase{
            "AccentCapitalised", R"({"accent_color": "Teal"})",
            "unknown variant `Teal`, expected one of `teal`, `blue`, `purple`, `rose`, "
            "`amber`, `slate` at line 1 column 24"},
        SettingsRefusalCase{
            "ThemeModeCapitalised", "{\n  \"theme_mode\": \"Dark\"\n}",
            "unknown variant `Dark`, expected one of `system`, `light`, `dark` at line 3 "
            "column 0"},
        SettingsRefusalCase{"EnumObjectWithValue", R"({"proxy_mode": {"tun": 1}})",
                            "invalid type: integer `1`, expected unit at line 1 column 25"},
        SettingsRefusalCase{"DuplicateKey", R"({"dark": true, "dark": true})",
                            "duplicate field `dark` at line 1 column 22"},
        SettingsRefusalCase{"DuplicateOnLaterLine",
                            "{\n  \"mixed_port\": 7897,\n  \"mixed_port\": 7897\n}",
                            "duplicate field `mixed_port` at line 3 column 15"},
        SettingsRefusalCase{"ExclusionsNotAList", R"({"fake_ip_exclusions": "a"})",
                            "invalid type: string \"a\", expected a sequence at line 1 column 27"},
        SettingsRefusalCase{"ExclusionNotAString", R"({"fake_ip_exclusions": ["a", 2]})",
                            "invalid type: integer `2`, expected a string at line 1 column 31"},
        SettingsRefusalCase{"OverridesFourFlags",
                            R"({"rule_overrides": {"enabled": [false, false, false, false]}})",
                            "invalid length 4, expected an array of length 5 at line 1 column 59"},
        SettingsRefusalCase{
            "OverridesSixFlags",
            R"({"rule_overrides": {"enabled": [false, false, false, false, false, true]}})",
            "trailing characters at line 1 column 68"},
        SettingsRefusalCase{
            "OverridesNull", R"({"rule_overrides": {"enabled": null}})",
            "invalid type: null, expected an array of length 5 at line 1 column 36"},
        SettingsRefusalCase{"RuleProfilesNotAMap", R"({"rule_profiles": []})",
                            "invalid type: sequence, expected a map at line 1 column 19"},
        SettingsRefusalCase{
            "CustomRuleWithoutEnabled",
            R"({"rule_profiles": {"k": {"custom": [{"id": "a", "rule": "MATCH,DIRECT"}]}}})",
            "missing field `enabled` at line 1 column 71"},
        SettingsRefusalCase{"ApplicationRuleWithoutTarget",
                            R"({"application_rules": {"k": [{"package": "p"}]}})",
                            "missing field `target` at line 1 column 45"},
        SettingsRefusalCase{
            "ApplicationTargetKindUnknown",
            R"({"application_rules": {"k": [{"package": "p", "target": {"kind": "Node"}}]}})",
            "unknown variant `Node`, expected one of `follow`, `direct`, `reject`, "
            "`group`, `node` at line 1 column 72"},
        SettingsRefusalCase{
            "ProtectionWithoutRoute",
            R"({"claude_protection": {"profile_id": "p", "node": "n", "previous": {"mode": "rule", "proxy_mode": "off", "selectors": []}}})",
            "missing field `route` at line 1 column 122"},
        SettingsRefusalCase{
            "ProtectionBadServer",
            protection_with(R"(, "split_dns": [{"domain": "d", "servers": ["dns.example"]}])"),
            "invalid IP address syntax at line 1 column 193"},
        SettingsRefusalCase{"ProtectionPortTooLarge", protection_with(R"(, "mac_dns_port": 65536)"),
                            "invalid value: integer `65536`, expected u16 at line 1 column 159"},
        SettingsRefusalCase{
            "ProtectionPreviousNull",
            R"({"claude_protection": {"profile_id": "p", "node": "n", "route": "r", "previous": null}})",
            "invalid type: null, expected struct Previous at line 1 column 86"},
        SettingsRefusalCase{
            "ProtectionArrayTooShort", R"({"claude_protection": ["p", "n"]})",
            "invalid length 9, expected struct Protection with 12 elements at line 1 column 32"},
        SettingsRefusalCase{"SurplusArrayElement", std::string(kThirtySixElements),
                            "trailing characters at line 1 column 197"},
        SettingsRefusalCase{"MalformedUnknownValue", R"({"future": [1,}, "dark": true})",
                            "expected value at line 1 column 15"},
        SettingsRefusalCase{"KeyNotAString", R"({dark: true})",
                            "key must be a string at line 1 column 2"}),
    CaseName{});

}  // namespace
}  // namespace vantrell::core
