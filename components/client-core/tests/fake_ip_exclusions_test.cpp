// Fake-IP exclusions: the effective list, adding, removing and restoring
// entries, the check of one exclusion, typed input and the filter rules.

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <algorithm>
#include <string>
#include <vector>

#include "client-core/config/fake_ip_exclusions.hpp"
#include "client-core/config/settings.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using test_support::CaseName;

std::vector<std::string> texts(const std::vector<FakeIpExclusion>& list) {
  std::vector<std::string> out;
  for (const auto& e : list)
    out.push_back(e.text);
  return out;
}

TEST(EffectiveFakeIpExclusions, BuiltinsInTableOrder) {
  const auto list = effective_fake_ip_exclusions(Settings{});
  ASSERT_EQ(list.size(), BUILTIN_FAKE_IP_EXCLUSIONS.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    EXPECT_EQ(list[i], (FakeIpExclusion{std::string(BUILTIN_FAKE_IP_EXCLUSIONS[i]), false, true}));
  }
}

TEST(EffectiveFakeIpExclusions, CustomEntryEqualToABuiltinIsListedOnceWithBothFlags) {
  Settings s;
  s.fake_ip_exclusions = {"a.example", "LOCALHOST"};
  s.fake_ip_disabled_defaults = {"+.lan"};
  const auto list = effective_fake_ip_exclusions(s);
  ASSERT_GE(list.size(), 3u);
  EXPECT_EQ(list[0], (FakeIpExclusion{"a.example", true, false}));
  EXPECT_EQ(list[1], (FakeIpExclusion{"LOCALHOST", true, true}));
  EXPECT_EQ(list[2].text, "+.localhost");  // "localhost" not repeated
  EXPECT_EQ(list.size(), 2 + BUILTIN_FAKE_IP_EXCLUSIONS.size() - 2);
  const auto all = texts(list);
  EXPECT_EQ(std::count(all.begin(), all.end(), "+.lan"), 0);
}

TEST(AddFakeIpExclusions, AddsOnlyNewNames) {
  Settings s;
  s.fake_ip_exclusions = {"Work.Example"};
  auto again = add_fake_ip_exclusions(s, {"work.example"});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "这些排除项已存在");
  EXPECT_FALSE(add_fake_ip_exclusions(s, {"+.LAN"}));  // a listed built-in

  ASSERT_TRUE(add_fake_ip_exclusions(s, {"WORK.example", "new.example", "NEW.example"}));
  EXPECT_EQ(s.fake_ip_exclusions, (std::vector<std::string>{"Work.Example", "new.example"}));
}

TEST(AddFakeIpExclusions, InvalidTextChangesNothing) {
  Settings s;
  auto result = add_fake_ip_exclusions(s, {"ok.example", "bad name"});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "Fake-IP 排除项只能包含域名、通配符和 . - _ + *");
  EXPECT_TRUE(s.fake_ip_exclusions.empty());
}

TEST(AddFakeIpExclusions, SixtyFourIsTheLimit) {
  Settings s;
  for (int i = 0; i < 63; ++i)
    s.fake_ip_exclusions.push_back("h" + std::to_string(i) + ".example");
  auto over = add_fake_ip_exclusions(s, {"x.example", "y.example"});
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Fake-IP 自定义排除项最多 64 个");
  EXPECT_EQ(s.fake_ip_exclusions.size(), 63u);
  ASSERT_TRUE(add_fake_ip_exclusions(s, {"x.example"}));
  EXPECT_EQ(s.fake_ip_exclusions.size(), 64u);
}

TEST(FakeIpEdits, RemoveSwitchesABuiltinOffAndRestoreBringsItBack) {
  Settings s;
  ASSERT_TRUE(remove_fake_ip_exclusions(s, "+.LAN"));
  EXPECT_EQ(s.fake_ip_disabled_defaults, std::vector<std::string>{"+.lan"});
  auto again = remove_fake_ip_exclusions(s, "+.lan");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().message(), "未找到排除项，请刷新后重试");
  ASSERT_TRUE(restore_fake_ip_defaults(s));
  EXPECT_TRUE(s.fake_ip_disabled_defaults.empty());
  const auto all = texts(effective_fake_ip_exclusions(s));
  EXPECT_NE(std::find(all.begin(), all.end(), "+.lan"), all.end());
}

TEST(FakeIpEdits, RemovingACustomCopyOfABuiltinSwitchesBothOff) {
  Settings s;
  s.fake_ip_exclusions = {"keep.example", "Localhost", "LOCALHOST"};
  ASSERT_TRUE(remove_fake_ip_exclusions(s, "localhost"));
  EXPECT_EQ(s.fake_ip_exclusions, std::vector<std::string>{"keep.example"});
  EXPECT_EQ(s.fake_ip_disabled_defaults, std::vector<std::string>{"localhost"});
  // A plain custom entry is only deleted.
  ASSERT_TRUE(remove_fake_ip_exclusions(s, "KEEP.example"));
  EXPECT_TRUE(s.fake_ip_exclusions.empty());
  EXPECT_EQ(s.fake_ip_disabled_defaults, std::vector<std::string>{"localhost"});
}

TEST(FakeIpEdits, EveryEditNeedsTheDnsOverride) {
  Settings s;
  s.dns_override = false;
  s.fake_ip_disabled_defaults = {"+.lan"};
  const Settings before = s;
  for (auto result : {add_fake_ip_exclusions(s, {"a.example"}),
                      remove_fake_ip_exclusions(s, "localhost"), restore_fake_ip_defaults(s)}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), "请先开启 DNS 覆盖");
  }
  EXPECT_EQ(s, before);
}

struct ExclusionCase {
  std::string name;
  std::string text;
  std::string_view error;  // empty: accepted
};

class ValidateFakeIpExclusion : public ::testing::TestWithParam<ExclusionCase> {};

TEST_P(ValidateFakeIpExclusion, AcceptsOrRefuses) {
  auto result = validate_fake_ip_exclusion(GetParam().text);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(result) << result.error().message();
  } else {
    ASSERT_FALSE(result) << GetParam().text;
    EXPECT_EQ(result.error().message(), GetParam().error);
  }
}

std::string chars(std::size_t count, std::string_view one) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += one;
  return out;
}

constexpr std::string_view kChars = "Fake-IP 排除项只能包含域名、通配符和 . - _ + *";
constexpr std::string_view kFormat = "Fake-IP 排除项格式无效";

INSTANTIATE_TEST_SUITE_P(
    Texts, ValidateFakeIpExclusion,
    ::testing::Values(
        ExclusionCase{"Empty", "", ""}, ExclusionCase{"Domain", "a-b_c.example.com", ""},
        // Counted in characters: 253 three-byte letters pass.
        ExclusionCase{"253Characters", chars(253, "域"), ""},
        ExclusionCase{"254Characters", chars(254, "a"), "Fake-IP 排除项过长"},
        ExclusionCase{"NonAsciiLetters", "例子.测试", ""},
        ExclusionCase{"CombiningVowelSign", "\u0E01\u0E34.th", ""},
        ExclusionCase{"NonAsciiDigits", "\u0663\u0664.example", ""},
        ExclusionCase{"Space", "a b.example", kChars}, ExclusionCase{"Slash", "a/b", kChars},
        ExclusionCase{"Colon", "a:1", kChars}, ExclusionCase{"FullWidthStop", "a\u3002b", kChars},
        ExclusionCase{"PlusDot", "+.", kFormat}, ExclusionCase{"Star", "*", kFormat},
        ExclusionCase{"Plus", "+", kFormat}, ExclusionCase{"LeadingDot", ".example", kFormat},
        ExclusionCase{"TrailingDot", "example.", kFormat}, ExclusionCase{"PlusDotStar", "+.*", ""},
        ExclusionCase{"StarLabel", "*.example", ""}),
    CaseName{});

TEST(ParseFakeIpExclusionInput, SplitsTrimsAndDropsRepeats) {
  auto parsed = parse_fake_ip_exclusion_input(" a.example ,b.example\nA.EXAMPLE,,c.example\n");
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (std::vector<std::string>{"a.example", "b.example", "c.example"}));
  EXPECT_EQ(parse_fake_ip_exclusion_input(" ,\n ").value(), std::vector<std::string>{});
}

TEST(ParseFakeIpExclusionInput, RefusesBadPiecesAndMoreThanSixtyFour) {
  auto bad = parse_fake_ip_exclusion_input("a.example, b/c");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), kChars);

  std::string input;
  for (int i = 0; i < 64; ++i)
    input += "h" + std::to_string(i) + ".example,";
  EXPECT_EQ(parse_fake_ip_exclusion_input(input).value().size(), 64u);
  auto over = parse_fake_ip_exclusion_input(input + "one-more.example");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().message(), "Fake-IP 排除项最多 64 个");
}

struct RuleCase {
  std::string name;
  std::string exclusion;
  std::string rule;
};

class FakeIpExclusionRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(FakeIpExclusionRule, BuildsTheFilterLine) {
  EXPECT_EQ(fake_ip_exclusion_rule(GetParam().exclusion), GetParam().rule);
}

INSTANTIATE_TEST_SUITE_P(
    Exclusions, FakeIpExclusionRule,
    ::testing::Values(
        RuleCase{"Exact", "localhost", "DOMAIN,localhost,real-ip"},
        RuleCase{"Suffix", "+.lan", "DOMAIN-SUFFIX,lan,real-ip"},
        RuleCase{"StunWildcards", "+.stun.*.*",
                 R"(DOMAIN-REGEX,^([^.]+\.)*stun\.[^.]+\.[^.]+$,real-ip)"},
        RuleCase{"LeadingStar", "*.example", R"(DOMAIN-REGEX,^[^.]+\.example$,real-ip)"},
        // A label that merely holds "*" is matched literally.
        RuleCase{"StarInsideALabel", "+.a*b.x-y.*",
                 R"(DOMAIN-REGEX,^([^.]+\.)*a\*b\.x\-y\.[^.]+$,real-ip)"},
        RuleCase{"PlusLabel", "+.*.+", R"(DOMAIN-REGEX,^([^.]+\.)*[^.]+\.\+$,real-ip)"}),
    CaseName{});

TEST(FakeIpExclusionRule, RegexMatchesWhatTheExclusionMeans) {
  const std::string rule = fake_ip_exclusion_rule("+.stun.*.*");
  const std::string pattern = rule.substr(13, rule.size() - 13 - 8);  // between the commas
  RE2 re(pattern);
  ASSERT_TRUE(re.ok()) << re.error();
  EXPECT_TRUE(RE2::FullMatch("stun.l.google", re));
  EXPECT_TRUE(RE2::FullMatch("a.b.stun.example.org", re));
  EXPECT_FALSE(RE2::FullMatch("stun.example", re));
  EXPECT_FALSE(RE2::FullMatch("stun.a.b.c", re));
  EXPECT_FALSE(RE2::FullMatch("xstun.a.b", re));
}

TEST(BuiltinFakeIpExclusions, EveryEntryPassesTheCheckAndTheyAreDistinct) {
  for (std::size_t i = 0; i < BUILTIN_FAKE_IP_EXCLUSIONS.size(); ++i) {
    EXPECT_TRUE(validate_fake_ip_exclusion(BUILTIN_FAKE_IP_EXCLUSIONS[i]))
        << BUILTIN_FAKE_IP_EXCLUSIONS[i];
    EXPECT_EQ(builtin_fake_ip_exclusion(BUILTIN_FAKE_IP_EXCLUSIONS[i]).data(),
              BUILTIN_FAKE_IP_EXCLUSIONS[i].data());
  }
}

}  // namespace
}  // namespace vantrell::core
