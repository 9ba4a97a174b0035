// Rule lines in the core's syntax, the field-wise comparison, the checks of a
// profile's rule set, its lookup in the settings and its revision token.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "client-core/config/settings.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-core/storage/hash.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using test_support::CaseName;

constexpr std::string_view kSingleLine = "规则应为单行文本，且不超过 8192 字节";
constexpr std::string_view kBrackets = "规则括号不匹配";
constexpr std::string_view kKind = "规则类型无效，应使用 DOMAIN、GEOIP、MATCH 等大写类型";
constexpr std::string_view kShape = "规则格式应为 类型,内容,策略（MATCH 为 MATCH,策略）";
constexpr std::string_view kPolicy = "请选择规则策略";
constexpr std::string_view kPayload = "规则内容不能为空";

struct RuleCase {
  std::string name;
  std::string line;
  bool lenient = false;
  std::optional<ParsedRule> parsed;  // expected parts on success
  std::string_view error{};          // expected message on failure
};

class ParseRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(ParseRule, AcceptsOrRefusesWithTheExactMessage) {
  const RuleCase& c = GetParam();
  auto result = parse_rule(c.line, c.lenient);
  if (c.parsed) {
    ASSERT_TRUE(result) << result.error().message();
    EXPECT_EQ(*result, *c.parsed);
  } else {
    ASSERT_FALSE(result) << "accepted: " << c.line;
    EXPECT_EQ(result.error().message(), c.error);
  }
}

std::string line_of(std::size_t bytes) {
  // "DOMAIN,<filler>,DIRECT" of exactly `bytes` bytes.
  return "DOMAIN," + std::string(bytes - 14, 'a') + ",DIRECT";
}

INSTANTIATE_TEST_SUITE_P(
    Lines, ParseRule,
    ::testing::Values(
        RuleCase{"Domain", "DOMAIN,example.com,DIRECT", false,
                 ParsedRule{"DOMAIN", "example.com", "DIRECT", false}},
        RuleCase{"BlanksAroundFieldsAreTrimmed", "  DOMAIN-SUFFIX , example.com ,\tProxy \u3000",
                 false, ParsedRule{"DOMAIN-SUFFIX", "example.com", "Proxy", false}},
        RuleCase{"Exactly8192Bytes", line_of(8192), false,
                 ParsedRule{"DOMAIN", std::string(8178, 'a'), "DIRECT", false}},
        RuleCase{"Over8192BytesBeforeTrimming", " " + line_of(8192), false, std::nullopt,
                 kSingleLine},
        RuleCase{"TrailingCarriageReturn", "DOMAIN,a.com,DIRECT\r", false, std::nullopt,
                 kSingleLine},
        RuleCase{"LineFeedInside", "DOMAIN,a.com\n,DIRECT", false, std::nullopt, kSingleLine},
        RuleCase{"NulInside", std::string("DOMAIN,a\0.com,DIRECT", 20), false, std::nullopt,
                 kSingleLine},
        RuleCase{"LowerCaseType", "domain,a.com,DIRECT", false, std::nullopt, kKind},
        RuleCase{"UnderscoreInType", "DOMAIN_SUFFIX,a.com,DIRECT", false, std::nullopt, kKind},
        RuleCase{"EmptyLine", "", false, std::nullopt, kKind},
        RuleCase{"BlankLine", " \t ", false, std::nullopt, kKind},
        RuleCase{"LogicalRuleWithNestedCommas", "AND,((DOMAIN,a.com),(NETWORK,UDP)),REJECT", false,
                 ParsedRule{"AND", "((DOMAIN,a.com),(NETWORK,UDP))", "REJECT", false}},
        RuleCase{"LogicalRuleMissingCloser", "AND,((DOMAIN,a.com),(NETWORK,UDP),REJECT", false,
                 std::nullopt, kBrackets},
        RuleCase{"LogicalRuleEarlyCloser", "OR,)(DOMAIN,a.com),DIRECT", false, std::nullopt,
                 kBrackets},
        RuleCase{"LoneBracketInOrdinaryRule", "DOMAIN-KEYWORD,(abc,DIRECT", false,
                 ParsedRule{"DOMAIN-KEYWORD", "(abc", "DIRECT", false}},
        RuleCase{"NoResolveAnyCase", "IP-CIDR,10.0.0.0/8,DIRECT, No-Resolve ", false,
                 ParsedRule{"IP-CIDR", "10.0.0.0/8", "DIRECT", true}},
        RuleCase{"OtherFourthField", "IP-CIDR,10.0.0.0/8,DIRECT,src", false, std::nullopt, kShape},
        RuleCase{"Match", "MATCH,Proxy", false, ParsedRule{"MATCH", "", "Proxy", false}},
        RuleCase{"MatchWithNoResolve", "MATCH,Proxy,no-resolve", false,
                 ParsedRule{"MATCH", "", "Proxy", true}},
        RuleCase{"MatchWithContent", "MATCH,a.com,Proxy", false, std::nullopt, kShape},
        RuleCase{"MatchWithOnlyNoResolve", "MATCH,no-resolve", false,
                 ParsedRule{"MATCH", "", "no-resolve", false}},
        RuleCase{"TwoFieldDomain", "DOMAIN,a.com", false, std::nullopt, kShape},
        RuleCase{"TrailingCommaGivesEmptyPolicy", "DOMAIN,a.com,", false, std::nullopt, kPolicy},
        RuleCase{"EmptyContent", "DOMAIN, ,DIRECT", false, std::nullopt, kPayload},
        RuleCase{"PolicyCheckedBeforeContent", "DOMAIN,,", false, std::nullopt, kPolicy},
        RuleCase{"LenientEmptyPolicy", "DOMAIN,a.com,", true,
                 ParsedRule{"DOMAIN", "a.com", "", false}},
        RuleCase{"LenientEmptyContent", "DOMAIN,,DIRECT", true,
                 ParsedRule{"DOMAIN", "", "DIRECT", false}},
        RuleCase{"LenientStillChecksTheShape", "DOMAIN", true, std::nullopt, kShape}),
    CaseName{});

TEST(ParseRule, EntryPointsDifferOnlyInLeniency) {
  EXPECT_FALSE(validate_rule("GEOIP,CN,"));
  EXPECT_TRUE(parse_rule_lenient("GEOIP,CN,"));
}

TEST(SameRule, ComparesFieldsIgnoringAsciiCaseAndBlanks) {
  EXPECT_TRUE(same_rule("GEOSITE,CN,DIRECT", "geosite, cn ,direct"));
  EXPECT_FALSE(same_rule("GEOIP,CN,DIRECT,no-resolve", "GEOIP,CN,DIRECT"));
  EXPECT_TRUE(same_rule("DOMAIN,a.com,", "domain,A.COM,"));
  // No bracket handling: the commas inside a logical rule split it too.
  EXPECT_FALSE(same_rule("AND,((DOMAIN,a),(DOMAIN,b)),X", "AND,((DOMAIN,a)),X"));
}

TEST(SameRule, MarksShortcutsPresentAndKeepsFlagsSet) {
  ShortcutFlags flags{true, false, false, false, false};
  mark_shortcuts_present(flags, "geosite, cn ,direct");
  EXPECT_EQ(flags, (ShortcutFlags{true, false, false, true, false}));
  mark_shortcuts_present(flags, "GEOIP,CN,DIRECT");  // lacks no-resolve: shortcut 4 differs
  EXPECT_EQ(flags, (ShortcutFlags{true, false, false, true, false}));
}

CustomRule custom(std::string id, std::string rule = "DOMAIN,a.com,DIRECT") {
  return {std::move(id), std::move(rule), true};
}

constexpr std::string_view kId1 = "0b7e1c1a-2f3d-4c5b-8a9e-1d2c3b4a5f6e";
constexpr std::string_view kId2 = "1c8f2d2b-3e4c-4d6a-9b0f-2e3d4c5b6a7f";

ProfileRules rules_with(std::size_t count) {
  ProfileRules rules;
  for (std::size_t i = 0; i < count; ++i) {
    rules.custom.push_back(custom(fmt::format("{:032x}", i)));
  }
  return rules;
}

struct ProfileRulesCase {
  std::string name;
  ProfileRules rules;
  std::string_view error;  // empty: accepted
};

class ValidateProfileRules : public ::testing::TestWithParam<ProfileRulesCase> {};

TEST_P(ValidateProfileRules, FirstProblemWins) {
  auto result = validate_profile_rules(GetParam().rules);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(result) << result.error().message();
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), GetParam().error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sets, ValidateProfileRules,
    ::testing::Values(
        ProfileRulesCase{"Empty", {}, ""}, ProfileRulesCase{"ThousandRules", rules_with(1000), ""},
        ProfileRulesCase{"ThousandAndOneRules", rules_with(1001), "自定义规则不能超过 1000 条"},
        ProfileRulesCase{
            "AllFourIdForms",
            {{},
             {custom(std::string(kId1)), custom("{1C8F2D2B-3E4C-4D6A-9B0F-2E3D4C5B6A7F}"),
              custom("URN:UUID:2c8f2d2b-3e4c-4d6a-9b0f-2e3d4c5b6a7f"),
              custom("3c8f2d2b3e4c4d6a9b0f2e3d4c5b6a7f")},
             {}},
            ""},
        ProfileRulesCase{"IdNotUuid", {{}, {custom("rule-1")}, {}}, "自定义规则 ID 无效"},
        ProfileRulesCase{"IdRepeated",
                         {{}, {custom(std::string(kId1)), custom(std::string(kId1))}, {}},
                         "自定义规则 ID 重复"},
        ProfileRulesCase{
            "IdsDifferingInCaseAreTwoIds",
            {{}, {custom("0B7E1C1A-2F3D-4C5B-8A9E-1D2C3B4A5F6E"), custom(std::string(kId1))}, {}},
            ""},
        ProfileRulesCase{"DisabledRuleIsChecked",
                         {{}, {{std::string(kId1), "domain,a.com,DIRECT", false}}, {}},
                         kKind},
        ProfileRulesCase{"RuleMessagePassesThrough",
                         {{}, {custom(std::string(kId1), "DOMAIN,a.com,")}, {}},
                         kPolicy},
        ProfileRulesCase{
            "IdCheckedBeforeItsRule", {{}, {custom("x", "bad")}, {}}, "自定义规则 ID 无效"},
        ProfileRulesCase{"OrderEntryOf80Bytes", {{}, {}, {std::string(80, 'x'), ""}}, ""},
        ProfileRulesCase{
            "OrderEntryOf81Bytes", {{}, {}, {std::string(81, 'x')}}, "规则排序标识无效"},
        ProfileRulesCase{"LengthCheckedBeforeRepeats",
                         {{}, {}, {"a", "a", std::string(81, 'x')}},
                         "规则排序标识无效"},
        ProfileRulesCase{"TwoEmptyOrderEntries", {{}, {}, {"", ""}}, "规则排序不能包含重复项"}),
    CaseName{});

TEST(RulesForProfile, StoredSetOrTheSettingsToggles) {
  Settings settings;
  settings.rule_overrides.enabled = {false, true, true, false, false};
  ProfileRules stored;
  stored.custom = {custom(std::string(kId1))};
  settings.rule_profiles.emplace(std::string(kId2), stored);

  EXPECT_EQ(rules_for_profile(settings, kId2, false), stored);
  EXPECT_EQ(rules_for_profile(settings, kId2, true), stored);

  const ProfileRules fresh = rules_for_profile(settings, kId1, false);
  EXPECT_EQ(fresh.enabled, settings.rule_overrides.enabled);
  EXPECT_TRUE(fresh.custom.empty());
  EXPECT_TRUE(fresh.order.empty());
  EXPECT_EQ(rules_for_profile(settings, kId1, true).enabled, ShortcutFlags{});
  EXPECT_EQ(settings.rule_profiles.size(), 1u);  // nothing stored by the lookup
}

TEST(ProfileRulesRevision, HashOfTheCompactForm) {
  const std::string empty_form =
      R"({"enabled":[false,false,false,false,false],"custom":[],"order":[]})";
  ASSERT_EQ(empty_form.size(), 66u);
  EXPECT_EQ(profile_rules_revision(ProfileRules{}).value(), sha256_hex(empty_form));

  ProfileRules rules;
  rules.enabled[3] = true;
  rules.custom = {{std::string(kId1), "DOMAIN,\"q\".com,DIRECT", false}};
  rules.order = {"custom:x"};
  const std::string form =
      R"({"enabled":[false,false,false,true,false],"custom":[{"id":")" + std::string(kId1) +
      R"(","rule":"DOMAIN,\"q\".com,DIRECT","enabled":false}],"order":["custom:x"]})";
  EXPECT_EQ(profile_rules_revision(rules).value(), sha256_hex(form));
}

}  // namespace
}  // namespace vantrell::core
