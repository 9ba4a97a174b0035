// The records nested in the settings and carried by the control protocol:
// rule sets and the rule document, application rules, the protection record,
// and the top level of the global override document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/config/global_override.hpp"
#include "client-core/config/protection.hpp"
#include "client-core/rules/application_rules.hpp"
#include "client-core/rules/profile_rules.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using namespace test_support;

// The override's rule providers are YAML values; a JSON value stands in for
// the YAML mapping so the key rules can be exercised here.
using JsonGlobalOverride = BasicGlobalOverride<JsonValue::Object>;

template <class T>
std::string text_error(std::string_view text) {
  auto r = decode_json<T>(text);
  return r ? std::string("accepted") : r.error().text();
}

template <class T>
std::string value_error(std::string_view text) {
  auto v = parse_json_value(text);
  if (!v) return "bad test input: " + v.error().text();
  auto r = decode_json_value<T>(std::move(*v));
  return r ? std::string("accepted") : r.error().text();
}

template <class T>
T decoded(std::string_view text) {
  auto r = decode_json<T>(text);
  EXPECT_TRUE(r) << text << ": " << r.error().text();
  return r.value_or(T{});
}

// --- rule sets ------------------------------------------------------------------

TEST(ProfileRulesJson, DefaultsAndTheDigestForm) {
  EXPECT_EQ(decoded<ProfileRules>("{}"), ProfileRules{});
  EXPECT_EQ(decoded<ProfileRules>("[]"), ProfileRules{});
  EXPECT_EQ(decoded<RuleOverrides>("{}"), RuleOverrides{});
  // The compact form is what the rule set revision hashes.
  EXPECT_EQ(encode_json(ProfileRules{}).value(),
            R"({"enabled":[false,false,false,false,false],"custom":[],"order":[]})");

  ProfileRules rules;
  rules.enabled = {true, false, false, false, true};
  rules.custom = {CustomRule{"a", "DOMAIN,\"x\".com,DIRECT", false}};
  rules.order = {"a"};
  EXPECT_EQ(encode_json(rules).value(),
            R"({"enabled":[true,false,false,false,true],"custom":[{"id":"a","rule":)"
            R"("DOMAIN,\"x\".com,DIRECT","enabled":false}],"order":["a"]})");
  EXPECT_EQ(decoded<ProfileRules>(encode_json(rules).value()), rules);

  // The array form of a rule set may stop early; two custom rules with the
  // same id are the rule store's business, not the reader's.
  auto partial = decoded<ProfileRules>(
      R"([[true, true, true, true, true], [["x", "MATCH,DIRECT", true], {"id": "x", "rule": "r", "enabled": false, "note": 1}]])");
  EXPECT_EQ(partial.enabled, (ShortcutFlags{true, true, true, true, true}));
  ASSERT_EQ(partial.custom.size(), 2u);
  EXPECT_EQ(partial.custom[1], (CustomRule{"x", "r", false}));
  EXPECT_TRUE(partial.order.empty());
}

TEST(RuleDocumentJson, WrittenCompactAndReadBack) {
  RuleDocument doc;
  doc.profile_id = "p";
  doc.builtin = true;
  doc.original = {RuleRow{"r1", "MATCH,DIRECT", RuleSource::subscription, true, false},
                  RuleRow{"r2", "DOMAIN,a,DIRECT", RuleSource::shortcut, false, true}};
  doc.policies = {"DIRECT", "Proxy"};
  doc.included = {true, false, false, false, false};
  const std::string text = encode_json(doc).value();
  EXPECT_EQ(text,
            R"({"profile_id":"p","builtin":true,"original":[{"id":"r1","raw":"MATCH,DIRECT",)"
            R"("source":"Subscription","enabled":true,"duplicate":false},{"id":"r2",)"
            R"("raw":"DOMAIN,a,DIRECT","source":"Shortcut","enabled":false,"duplicate":true}],)"
            R"("policies":["DIRECT","Proxy"],"included":[true,false,false,false,false]})");
  EXPECT_EQ(decoded<RuleDocument>(text), doc);

  EXPECT_EQ(
      encode_json(RuleDocumentSummary{"p", false, {false, false, true, false, false}}).value(),
      R"({"profile_id":"p","builtin":false,"included":[false,false,true,false,false]})");
  EXPECT_EQ(decoded<RuleRow>(
                R"({"id":"a","raw":"b","source":{"Custom":null},"enabled":true,"duplicate":false})")
                .source,
            RuleSource::custom);
}

// --- application rules ------------------------------------------------------------

TEST(ApplicationRuleJson, DefaultsAndOmittedGroup) {
  ApplicationRule rule = decoded<ApplicationRule>(R"({"package": "p", "target": {}})");
  EXPECT_EQ(rule, (ApplicationRule{"p", ApplicationTarget{}, false, std::nullopt}));
  EXPECT_EQ(encode_json(rule).value(),
            R"({"package":"p","target":{"kind":"follow","name":"","provider":"",)"
            R"("fingerprint":""},"reject_missing":false})");

  EXPECT_FALSE(decoded<ApplicationRule>(R"({"package": "p", "target": {}, "group": null})").group);
  EXPECT_EQ(
      decoded<ApplicationRule>(R"({"package": "p", "target": {}, "group": ["g1", "Group"]})").group,
      (ApplicationLabel{"g1", "Group"}));
  EXPECT_EQ(decoded<ApplicationRule>(R"({"package": "p", "target": {"kind": {"node": null}}})")
                .target.kind,
            TargetKind::node);
  EXPECT_EQ(decoded<ApplicationRule>(R"(["p", {}])"), rule);
  EXPECT_EQ(decoded<ApplicationTarget>(R"(["group", "G"])"),
            (ApplicationTarget{TargetKind::group, "G", "", ""}));

  ApplicationRule full{
      "org.example", {TargetKind::reject, "n", "p", "f"}, true, ApplicationLabel{"i", "n"}};
  EXPECT_EQ(decoded<ApplicationRule>(encode_json(full).value()), full);
  EXPECT_EQ(decode_json_value<ApplicationRule>(to_json_value(full).value()).value(), full);
}

// --- protection -------------------------------------------------------------------

Protection minimal_protection() {
  Protection p;
  p.profile_id = "p";
  p.node = "n";
  p.route = "r";
  p.previous = Previous{"rule", ProxyMode::off, {}};
  return p;
}

TEST(ProtectionJson, OptionalKeysWrittenOnlyWhenSet) {
  Protection p = minimal_protection();
  EXPECT_EQ(encode_json(p).value(),
            R"({"profile_id":"p","node":"n","route":"r","previous":{"mode":"rule",)"
            R"("proxy_mode":"off","selectors":[]}})");

  p.mac_dns_port = 0;
  p.previous_mobile_vpn_plan = MobileVpnPlan::unset;
  p.split_dns = {SplitDns{"corp", {}, std::nullopt}};
  p.locked_groups = {{"b", "x"}, {"a", "y"}};
  EXPECT_EQ(
      encode_json(p).value(),
      R"({"profile_id":"p","node":"n","split_dns":[{"domain":"corp","servers":[]}],)"
      R"("mac_dns_port":0,"locked_groups":{"a":"y","b":"x"},"route":"r","previous":)"
      R"({"mode":"rule","proxy_mode":"off","selectors":[]},"previous_mobile_vpn_plan":"unset"})");
  EXPECT_EQ(decoded<Protection>(encode_json(p).value()), p);
}

TEST(ProtectionJson, ReadForms) {
  const std::string required =
      R"("profile_id": "p", "node": "n", "route": "r", "previous": {"mode": "rule", "proxy_mode": {"tun": null}, "selectors": [["g", "a"], ["g", "b"]]})";
  Protection p = decoded<Protection>(
      "{" + required +
      R"(, "mac_dns_port": null, "locked_groups": {}, "fixed_groups": {"a": "x", "a": "y"}, "note": 1,)"
      R"( "split_dns": [{"domain": "d", "servers": ["1.1.1.1", "::1"], "extra": true}]})");
  EXPECT_FALSE(p.mac_dns_port);
  EXPECT_TRUE(p.locked_groups.empty());
  EXPECT_EQ(p.fixed_groups.at("a"), "y");  // a repeated map key: the later value wins
  EXPECT_EQ(p.previous.proxy_mode, ProxyMode::tun);
  ASSERT_EQ(p.previous.selectors.size(), 2u);
  ASSERT_EQ(p.split_dns.size(), 1u);
  EXPECT_EQ(p.split_dns[0].servers[1].to_string(), "::1");
  EXPECT_EQ(encode_json(p).value().find("locked_groups"), std::string::npos);
  EXPECT_EQ(encode_json(p).value().find("mac_dns_port"), std::string::npos);

  // Array form: the defaulted positions may be left out only after the
  // required route and previous.
  Protection from_array = decoded<Protection>(
      R"(["p", "n", null, [], [], null, 53, {}, {}, "r", ["rule", "off", []]])");
  EXPECT_EQ(from_array.mac_dns_port, 53);
  EXPECT_EQ(from_array.route, "r");
}

// --- refusals of the nested records ---------------------------------------------------

struct RecordRefusalCase {
  std::string name;
  std::string (*decode_error)(std::string_view);
  std::string text;
  std::string error;
};

class RecordRefusal : public ::testing::TestWithParam<RecordRefusalCase> {};

TEST_P(RecordRefusal, GivesTheExactText) {
  EXPECT_EQ(GetParam().decode_error(GetParam().text), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordRefusal,
    ::testing::Values(
        RecordRefusalCase{"FlagsTooShort", text_error<ProfileRules>,
                          R"({"enabled": [true, false]})",
                          "invalid length 2, expected an array of length 5 at line 1 column 25"},
        RecordRefusalCase{"FlagsNull", text_error<ProfileRules>, R"({"enabled": null})",
                          "invalid type: null, expected an array of length 5 at line 1 column 17"},
        RecordRefusalCase{"FlagsNullInValue", value_error<RuleOverrides>, R"({"enabled": null})",
                          "invalid type: null, expected an array of length 5"},
        RecordRefusalCase{"CustomRuleWithoutEnabled", text_error<CustomRule>,
                          R"({"id": "a", "rule": "r"})",
                          "missing field `enabled` at line 1 column 24"},
        RecordRefusalCase{
            "CustomRuleShortArray", text_error<CustomRule>, R"(["a", "r"])",
            "invalid length 2, expected struct CustomRule with 3 elements at line 1 column 10"},
        RecordRefusalCase{"CustomListNotAList", text_error<ProfileRules>, R"({"custom": {}})",
                          "invalid type: map, expected a sequence at line 1 column 12"},
        RecordRefusalCase{"DuplicateCustom", text_error<ProfileRules>,
                          R"({"custom": [], "custom": []})",
                          "duplicate field `custom` at line 1 column 24"},
        RecordRefusalCase{
            "RowSourceLowerCase", text_error<RuleRow>,
            R"({"id": "a", "raw": "b", "source": "custom", "enabled": true, "duplicate": false})",
            "unknown variant `custom`, expected one of `Custom`, `Shortcut`, `Subscription` "
            "at line 1 column 43"},
        RecordRefusalCase{
            "RowSourceNumber", text_error<RuleRow>,
            R"({"id": "a", "raw": "b", "source": 1, "enabled": true, "duplicate": false})",
            "expected value at line 1 column 35"},
        RecordRefusalCase{
            "RowShortArray", text_error<RuleRow>, R"(["a", "b", "Custom", true])",
            "invalid length 4, expected struct Row with 5 elements at line 1 column 26"},
        RecordRefusalCase{
            "DocumentShortArray", text_error<RuleDocument>, R"(["p", true, [], []])",
            "invalid length 4, expected struct Document with 5 elements at line 1 column 19"},
        RecordRefusalCase{"RuleWithoutTarget", text_error<ApplicationRule>, R"({"package": "p"})",
                          "missing field `target` at line 1 column 16"},
        RecordRefusalCase{
            "RuleShortArray", text_error<ApplicationRule>, R"(["p"])",
            "invalid length 1, expected struct Rule with 4 elements at line 1 column 5"},
        RecordRefusalCase{"GroupWithoutName", text_error<ApplicationRule>,
                          R"({"package": "p", "target": {}, "group": {"id": "g"}})",
                          "missing field `name` at line 1 column 51"},
        RecordRefusalCase{"TargetNameNull", text_error<ApplicationTarget>, R"({"name": null})",
                          "invalid type: null, expected a string at line 1 column 14"},
        RecordRefusalCase{"TargetKindNumber", text_error<ApplicationTarget>, R"({"kind": 3})",
                          "expected value at line 1 column 10"},
        RecordRefusalCase{"TargetKindNumberInValue", value_error<ApplicationTarget>,
                          R"({"kind": 3})", "invalid type: integer `3`, expected string or map"},
        RecordRefusalCase{"TargetKindTwoMembersInValue", value_error<ApplicationTarget>,
                          R"({"kind": {"node": null, "group": null}})",
                          "invalid value: map, expected map with a single key"},
        RecordRefusalCase{
            "TargetKindCapitalised", text_error<ApplicationTarget>, R"({"kind": "Node"})",
            "unknown variant `Node`, expected one of `follow`, `direct`, `reject`, `group`, "
            "`node` at line 1 column 16"},
        RecordRefusalCase{
            "ProtectionTwoElements", text_error<Protection>, R"(["p", "n"])",
            "invalid length 9, expected struct Protection with 12 elements at line 1 column 10"},
        RecordRefusalCase{
            "ProtectionTenElements", text_error<Protection>,
            R"(["p", "n", null, [], [], null, null, {}, {}, "r"])",
            "invalid length 10, expected struct Protection with 12 elements at line 1 column 49"},
        RecordRefusalCase{"ProtectionWithoutProfile", text_error<Protection>, R"({"node": "n"})",
                          "missing field `profile_id` at line 1 column 13"},
        RecordRefusalCase{"PreviousNull", text_error<Protection>,
                          R"({"profile_id": "p", "node": "n", "route": "r", "previous": null})",
                          "invalid type: null, expected struct Previous at line 1 column 64"},
        RecordRefusalCase{"PreviousWithoutSelectors", text_error<Previous>,
                          R"({"mode": "rule", "proxy_mode": "off"})",
                          "missing field `selectors` at line 1 column 37"},
        RecordRefusalCase{
            "ProxyModeCapitals", text_error<Previous>,
            R"({"mode": "rule", "proxy_mode": "TUN", "selectors": []})",
            "unknown variant `TUN`, expected one of `off`, `system`, `tun` at line 1 column 37"},
        RecordRefusalCase{"SelectorOfOne", text_error<Previous>,
                          R"({"mode": "rule", "proxy_mode": "off", "selectors": [["g"]]})",
                          "invalid length 1, expected a tuple of size 2 at line 1 column 57"},
        RecordRefusalCase{
            "SelectorNotAPair", text_error<Previous>,
            R"({"mode": "rule", "proxy_mode": "off", "selectors": ["g"]})",
            "invalid type: string \"g\", expected a tuple of size 2 at line 1 column 56"},
        RecordRefusalCase{
            "MobileVpnPlanUnknown", text_error<Protection>, R"({"previous_mobile_vpn_plan": "on"})",
            "unknown variant `on`, expected one of `unset`, `disabled`, `enabled` at line 1 "
            "column 34"},
        RecordRefusalCase{"SplitDnsWithoutServers", text_error<SplitDns>, R"({"domain": "d"})",
                          "missing field `servers` at line 1 column 15"},
        RecordRefusalCase{
            "SplitDnsShortArray", text_error<SplitDns>, R"(["d"])",
            "invalid length 1, expected struct SplitDns with 3 elements at line 1 column 5"},
        RecordRefusalCase{"SplitDnsServerWithPort", text_error<SplitDns>,
                          R"({"domain": "d", "servers": ["1.1.1.1:53"]})",
                          "invalid IP address syntax at line 1 column 41"},
        RecordRefusalCase{"GroupsNotAMap", text_error<Protection>, R"({"locked_groups": []})",
                          "invalid type: sequence, expected a map at line 1 column 19"},
        RecordRefusalCase{
            "OverrideUnknownKey", text_error<JsonGlobalOverride>, R"({"rules": []})",
            "unknown field `rules`, expected one of `rule-providers`, `prepend-rules`, "
            "`append-rules` at line 1 column 9"},
        RecordRefusalCase{"OverrideDuplicateKey", text_error<JsonGlobalOverride>,
                          R"({"append-rules": [], "append-rules": []})",
                          "duplicate field `append-rules` at line 1 column 36"},
        RecordRefusalCase{"OverrideRulesNotStrings", text_error<JsonGlobalOverride>,
                          R"({"prepend-rules": [1]})",
                          "invalid type: integer `1`, expected a string at line 1 column 21"}),
    CaseName{});

TEST(GlobalOverrideRecord, MissingKeysAreEmpty) {
  EXPECT_EQ(decoded<JsonGlobalOverride>("{}"), JsonGlobalOverride{});
  auto o = decoded<JsonGlobalOverride>(
      R"({"append-rules": ["MATCH,DIRECT"], "rule-providers": {"p": {"type": "http"}}})");
  EXPECT_EQ(o.append_rules, std::vector<std::string>{"MATCH,DIRECT"});
  EXPECT_TRUE(o.prepend_rules.empty());
  EXPECT_EQ(o.rule_providers.size(), 1u);
}

}  // namespace
}  // namespace vantrell::core
