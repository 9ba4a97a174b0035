// Rule list assembly: subscription rows and their ids, custom and shortcut
// rows with duplicates, the stored order, the notices, and the rule document.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/rules/custom_rules.hpp"
#include "client-core/rules/rule_list.hpp"
#include "client-core/storage/hash.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_writer.hpp"

namespace vantrell::core {
namespace {

constexpr std::string_view kIdA = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr std::string_view kIdB = "7c9e6679-7425-40de-944b-e07fc1f90ae7";
constexpr std::string_view kIdC = "16fd2706-8baf-433b-82eb-8c7fada847da";

YamlMapping document(std::string_view text) {
  auto m = parse_yaml_mapping(text);
  EXPECT_TRUE(m) << m.error().text();
  return m ? std::move(*m) : YamlMapping();
}

std::vector<RuleRow> rows_of(std::string_view yaml) {
  auto rows = subscription_rule_rows(document(yaml));
  EXPECT_TRUE(rows) << rows.error().message();
  return rows ? *rows : std::vector<RuleRow>{};
}

std::string ids(const RuleList& list) {
  std::string out;
  for (const RuleRow& row : list.rows) {
    if (!out.empty()) out += ' ';
    out += row.raw;
    if (!row.enabled) out += row.duplicate ? "(dup)" : "(off)";
  }
  return out;
}

CustomRule custom(std::string_view id, std::string rule, bool enabled = true) {
  return CustomRule{std::string(id), std::move(rule), enabled};
}

TEST(SubscriptionRows, IdsCountRepeatsOfTheTrimmedRule) {
  auto rows = rows_of(
      "rules:\n  - DOMAIN,a.com,DIRECT\n  - ' DOMAIN,a.com,DIRECT '\n"
      "  - MATCH,DIRECT\n");
  ASSERT_EQ(rows.size(), 3u);
  const std::string digest = sha256_hex("DOMAIN,a.com,DIRECT").substr(0, 32);
  EXPECT_EQ(rows[0].id, "s:" + digest + ":0");
  EXPECT_EQ(rows[1].id, "s:" + digest + ":1");
  EXPECT_EQ(rows[1].raw, " DOMAIN,a.com,DIRECT ");
  EXPECT_EQ(rows[2].id, "s:" + sha256_hex("MATCH,DIRECT").substr(0, 32) + ":0");
  EXPECT_EQ(rows[2].source, RuleSource::subscription);
  EXPECT_TRUE(rows[2].enabled);

  EXPECT_TRUE(rows_of("proxies: []\n").empty());
  EXPECT_TRUE(rows_of("rules: ~\n").empty());
  auto mapping = subscription_rule_rows(document("rules: {a: 1}\n"));
  ASSERT_FALSE(mapping);
  EXPECT_EQ(mapping.error().message(), "订阅 rules 必须是规则列表");
  auto number = subscription_rule_rows(document("rules: [MATCH,DIRECT, 5]\n"));
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error().message(), "订阅规则必须是字符串");
}

struct AssemblyCase {
  std::string name;
  std::string subscription;
  ProfileRules rules;
  bool omit_shortcuts = false;
  std::string expected;  // rows as "raw(marks)" separated by blanks
  std::vector<std::string> notices = {};
};

class RuleAssembly : public ::testing::TestWithParam<AssemblyCase> {};

TEST_P(RuleAssembly, Rows) {
  const AssemblyCase& c = GetParam();
  const RuleList list = build_rule_list(rows_of(c.subscription), c.rules, c.omit_shortcuts);
  EXPECT_EQ(ids(list), c.expected);
  EXPECT_EQ(list.notices, c.notices);
}

// The configuration takes the enabled rows' lines in list order, though it
// reads the subscription's rows in place and gives them ids only when the
// order names one.
TEST_P(RuleAssembly, ConfigurationTakesTheEnabledLines) {
  const AssemblyCase& c = GetParam();
  const RuleList list = build_rule_list(rows_of(c.subscription), c.rules, c.omit_shortcuts);
  YamlSequence expected;
  for (const RuleRow& row : list.rows) {
    if (row.enabled) expected.emplace_back(row.raw);
  }
  YamlMapping doc = document(c.subscription);
  // Rules the configuration refuses (lower-case rule types) have no lines.
  if (!validate_profile_rules(c.rules)) return;
  ASSERT_TRUE(apply_profile_rules(doc, c.rules, c.omit_shortcuts));
  EXPECT_EQ(*doc.find("rules"), YamlValue(expected));
}

const std::string kSub =
    "rules:\n  - DOMAIN,s1.com,DIRECT\n  - DOMAIN,s2.com,DIRECT\n  - MATCH,DIRECT\n";

std::string sid(std::string_view rule) {
  return "s:" + sha256_hex(rule).substr(0, 32) + ":0";
}
std::string match_id() {
  return sid("MATCH,DIRECT");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuleAssembly,
    ::testing::Values(
        AssemblyCase{"NoOrder",
                     kSub,
                     {.enabled = {false, true, false, false, false},
                      .custom = {custom(kIdA, "DOMAIN,c.com,REJECT")},
                      .order = {}},
                     false,
                     "DOMAIN,c.com,REJECT GEOSITE,Private,DIRECT DOMAIN,s1.com,DIRECT "
                     "DOMAIN,s2.com,DIRECT MATCH,DIRECT"},
        AssemblyCase{"CustomRepeatsSubscription",
                     kSub,
                     {.enabled = {},
                      .custom = {custom(kIdA, "DOMAIN,s2.com,DIRECT "),
                                 custom(kIdB, "DOMAIN,s1.com,DIRECT", false)},
                      .order = {}},
                     false,
                     "DOMAIN,s2.com,DIRECT (dup) DOMAIN,s1.com,DIRECT(off) DOMAIN,s1.com,DIRECT "
                     "DOMAIN,s2.com,DIRECT MATCH,DIRECT",
                     {"有 1 条自定义规则已包含在订阅或其他规则中，保留原规则，不重复加入。"}},
        // A custom rule standing for a switched-on shortcut takes its place.
        AssemblyCase{"CustomTakesShortcutPlace",
                     kSub,
                     {.enabled = {false, false, false, true, false},
                      .custom = {custom(kIdA, "geosite,cn,direct")},
                      .order = {}},
                     false,
                     "geosite,cn,direct DOMAIN,s1.com,DIRECT DOMAIN,s2.com,DIRECT MATCH,DIRECT"},
        // ... but is a duplicate when the subscription holds the shortcut rule.
        AssemblyCase{"CustomShortcutHeldBySubscription",
                     "rules:\n  - GEOSITE, CN ,DIRECT\n",
                     {.enabled = {false, false, false, true, false},
                      .custom = {custom(kIdA, "geosite,cn,direct")},
                      .order = {}},
                     false,
                     "geosite,cn,direct(dup) GEOSITE, CN ,DIRECT",
                     {"有 1 条自定义规则已包含在订阅或其他规则中，保留原规则，不重复加入。"}},
        AssemblyCase{"BuiltinOmitsShortcuts",
                     kSub,
                     {.enabled = {true, true, true, true, true}, .custom = {}, .order = {}},
                     true,
                     "DOMAIN,s1.com,DIRECT DOMAIN,s2.com,DIRECT MATCH,DIRECT"},
        // Only the MATCH row ordered: subscription rows before it in their
        // order, new custom rows first, shortcut rows between.
        AssemblyCase{"OrderOnlyMatch",
                     kSub,
                     {.enabled = {true, false, false, false, false},
                      .custom = {custom(kIdA, "DOMAIN,c.com,REJECT")},
                      .order = {match_id()}},
                     false,
                     "DOMAIN,c.com,REJECT GEOSITE,category-ads-all,REJECT DOMAIN,s1.com,DIRECT "
                     "DOMAIN,s2.com,DIRECT MATCH,DIRECT"},
        AssemblyCase{
            "StaleOrderEntries",
            kSub,
            {.enabled = {},
             .custom = {custom(kIdA, "DOMAIN,c.com,REJECT")},
             .order = {"s:00000000000000000000000000000000:0", "c:" + std::string(kIdB),
                       "c:" + std::string(kIdA)}},
            false,
            "DOMAIN,c.com,REJECT DOMAIN,s1.com,DIRECT DOMAIN,s2.com,DIRECT MATCH,DIRECT",
            {"订阅更新后有 1 条原规则已删除或更改；旧排序引用已跳过，可恢复订阅顺序重新整理。"}},
        // Custom rows ordered among subscription rows; an unordered
        // subscription row stays before the next ordered one.
        AssemblyCase{
            "OrderInterleaves",
            kSub,
            {.enabled = {},
             .custom = {custom(kIdA, "DOMAIN,a.com,REJECT"), custom(kIdB, "DOMAIN,b.com,REJECT")},
             .order = {sid("DOMAIN,s2.com,DIRECT"), "c:" + std::string(kIdB), match_id()}},
            false,
            "DOMAIN,a.com,REJECT DOMAIN,s1.com,DIRECT DOMAIN,s2.com,DIRECT "
            "DOMAIN,b.com,REJECT MATCH,DIRECT"},
        // A disabled MATCH row is not the MATCH point; the enabled one is.
        AssemblyCase{"RulesBehindMatch",
                     "rules:\n  - DOMAIN,s1.com,DIRECT\n  - DOMAIN,s2.com,DIRECT\n"
                     "  - DOMAIN,s3.com,DIRECT\n",
                     {.enabled = {true, true, false, false, false},
                      .custom = {custom(kIdC, "MATCH,REJECT", false), custom(kIdA, "MATCH,DIRECT")},
                      .order = {"c:" + std::string(kIdC), "c:" + std::string(kIdA),
                                sid("DOMAIN,s1.com,DIRECT"), sid("DOMAIN,s2.com,DIRECT"),
                                sid("DOMAIN,s3.com,DIRECT")}},
                     false,
                     "MATCH,REJECT(off) MATCH,DIRECT GEOSITE,category-ads-all,REJECT "
                     "GEOSITE,Private,DIRECT DOMAIN,s1.com,DIRECT DOMAIN,s2.com,DIRECT "
                     "DOMAIN,s3.com,DIRECT",
                     {"MATCH 之后有 5 条规则不会被匹配，请检查顺序。"}}),
    [](const auto& info) { return info.param.name; });

TEST(ApplyProfileRules, WritesEnabledLinesInPlace) {
  YamlMapping doc = document("rules:\n  - DOMAIN,s1.com,DIRECT\n  - 'MATCH,DIRECT'\nproxies: []\n");
  ProfileRules rules{.enabled = {false, false, false, false, true},
                     .custom = {custom(kIdA, "DOMAIN,s1.com,DIRECT"), custom(kIdB, "DOMAIN,x,A")},
                     .order = {}};
  ASSERT_TRUE(apply_profile_rules(doc, rules, false));
  EXPECT_EQ(emit_yaml(doc).value(),
            "rules:\n- DOMAIN,x,A\n- GEOIP,CN,DIRECT,no-resolve\n- DOMAIN,s1.com,DIRECT\n"
            "- 'MATCH,DIRECT'\nproxies: []\n");

  YamlMapping without = document("proxies: []\n");
  ASSERT_TRUE(apply_profile_rules(without, ProfileRules{}, false));
  EXPECT_EQ(emit_yaml(without).value(), "proxies: []\nrules: []\n");

  ProfileRules invalid{.enabled = {}, .custom = {custom("not-an-id", "MATCH,DIRECT")}, .order = {}};
  auto refused = apply_profile_rules(without, invalid, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "自定义规则 ID 无效");
}

TEST(FindMatchRuleIndex, SkipsOtherItems) {
  const YamlMapping doc =
      document("rules: [5, MATCH, 'DOMAIN,a,B', ' match ,DIRECT', 'MATCH,X']\n");
  EXPECT_EQ(find_match_rule_index(doc.find("rules")->as_sequence()), 3u);
  EXPECT_FALSE(
      find_match_rule_index(document("rules: ['DOMAIN,a,B']\n").find("rules")->as_sequence()));
}

TEST(FindConflictingRule, EnabledRowsOnlyAndNotItself) {
  const std::vector<RuleRow> rows = {
      {.id = "c:1", .raw = "DOMAIN,a.com,DIRECT", .source = RuleSource::custom, .enabled = true},
      {.id = "c:2", .raw = "DOMAIN,b.com,DIRECT", .source = RuleSource::custom, .enabled = false},
      {.id = "s:x:0",
       .raw = "GEOSITE, cn,DIRECT",
       .source = RuleSource::subscription,
       .enabled = true},
  };
  EXPECT_FALSE(find_conflicting_rule(rows, " DOMAIN,a.com,DIRECT", std::nullopt));
  EXPECT_TRUE(find_conflicting_rule(rows, "DOMAIN,a.com,DIRECT", std::string_view("c:1")));
  EXPECT_TRUE(find_conflicting_rule(rows, "DOMAIN,b.com,DIRECT", std::nullopt));
  auto shortcut = find_conflicting_rule(rows, "geosite,CN,direct", std::nullopt);
  ASSERT_FALSE(shortcut);
  EXPECT_EQ(shortcut.error().message(), "已有相同的启用规则，请修改原规则或调整顺序");
}

TEST(RuleDocument, PoliciesAndMissingPolicyNotices) {
  const std::string text =
      "proxies:\n  - {name: Node, type: ss}\n  - {type: ss}\n"
      "proxy-groups:\n  - {name: Auto, type: url-test}\n  - {name: Node}\n"
      "rules:\n  - GEOIP,private,DIRECT,no-resolve\n";
  auto source = rule_document_source("p", false, text);
  ASSERT_TRUE(source) << source.error().message();
  EXPECT_EQ(source->policies,
            (std::vector<std::string>{"Auto", "DIRECT", "Node", "PASS", "REJECT", "REJECT-DROP"}));
  EXPECT_EQ(source->present, (ShortcutFlags{false, false, true, false, false}));

  ProfileRules rules{
      .enabled = {},
      .custom = {custom(kIdA, "DOMAIN,a.com,Zeta"), custom(kIdB, "DOMAIN,b.com,Beta"),
                 custom(kIdC, "DOMAIN,c.com,Zeta")},
      .order = {}};
  const RuleList list = build_rule_document(*source, rules);
  EXPECT_EQ(list.notices, (std::vector<std::string>{
                              "订阅中未找到策略“Beta”，请确认名称或改选策略；应用时会再次校验。",
                              "订阅中未找到策略“Zeta”，请确认名称或改选策略；应用时会再次校验。"}));
}

TEST(SubscriptionShortcuts, StateAndCache) {
  const std::string text = "proxies: []\nrules:\n  - 'GEOSITE,category-ads-all,REJECT'\n";
  SubscriptionShortcutsCache cache;
  auto first = cache.cached_subscription_shortcuts("p", false, text);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->present, (ShortcutFlags{true, false, false, false, false}));
  auto again = cache.cached_subscription_shortcuts("p", false, text);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *first);
  auto other = cache.cached_subscription_shortcuts("q", true, "proxies: []\n");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->profile_id, "q");
  EXPECT_EQ(other->present, ShortcutFlags{});

  auto bad = subscription_shortcut_state("p", false, "proxies: []\nrules: [[a]]\n");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "订阅规则必须是字符串");
}

TEST(LocalizeRuleNotice, EnglishPatterns) {
  EXPECT_EQ(localize_rule_notice("MATCH 之后有 5 条规则不会被匹配，请检查顺序。", true),
            "Rules after MATCH will never be evaluated (5 affected). Check the rule order.");
  EXPECT_EQ(localize_rule_notice(
                "有 12 条自定义规则已包含在订阅或其他规则中，保留原规则，不重复加入。", true),
            "Skipped duplicate custom rules already present in the subscription or other rules "
            "(12).");
  EXPECT_EQ(
      localize_rule_notice(
          "订阅更新后有 2 条原规则已删除或更改；旧排序引用已跳过，可恢复订阅顺序重新整理。", true),
      "Skipped stale ordering references (2) to subscription rules that were removed or "
      "changed. Restore the subscription order to reorder the rules.");
  EXPECT_EQ(localize_rule_notice("订阅中未找到策略“节点”，请确认名称或改选策略；应用时会再次校验。",
                                 true),
            "Policy “节点” was not found in the subscription. Check its name or choose another "
            "policy. It will be validated again when you apply the rules.");
  const std::string not_digits =
      "有 x 条自定义规则已包含在订阅或其他规则中，保留原规则，不重复加入。";
  EXPECT_EQ(localize_rule_notice(not_digits, true), not_digits);
  EXPECT_EQ(localize_rule_notice("MATCH 之后有 5 条规则不会被匹配，请检查顺序。", false),
            "MATCH 之后有 5 条规则不会被匹配，请检查顺序。");
}

}  // namespace
}  // namespace vantrell::core
