// The checks of a profile's application rules and of rule group labels.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/rules/application_rules.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using test_support::CaseName;

ApplicationRule rule(std::string package, TargetKind kind = TargetKind::direct,
                     std::string name = "") {
  ApplicationRule r;
  r.package = std::move(package);
  r.target.kind = kind;
  r.target.name = std::move(name);
  return r;
}

ApplicationRule grouped(std::string package, std::string id, std::string name,
                        bool reject_missing = false) {
  ApplicationRule r = rule(std::move(package));
  r.group = ApplicationLabel{std::move(id), std::move(name)};
  r.reject_missing = reject_missing;
  return r;
}

std::vector<ApplicationRule> numbered(std::size_t count) {
  std::vector<ApplicationRule> rules;
  for (std::size_t i = 0; i < count; ++i)
    rules.push_back(rule("app.n" + std::to_string(i)));
  return rules;
}

std::string chinese_chars(std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i)
    out += "规";
  return out;
}

ApplicationRule with_target(ApplicationTarget target) {
  ApplicationRule r = rule("com.example.app");
  r.target = std::move(target);
  return r;
}

struct Case {
  std::string name;
  std::vector<ApplicationRule> rules;
  std::string_view error;  // empty: accepted
};

class ValidateApplicationRules : public ::testing::TestWithParam<Case> {};

TEST_P(ValidateApplicationRules, FirstProblemWins) {
  auto result = validate_application_rules(GetParam().rules);
  if (GetParam().error.empty()) {
    EXPECT_TRUE(result) << result.error().message();
  } else {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message(), GetParam().error);
  }
}

const std::string k255 = std::string(127, 'a') + "." + std::string(127, 'b');

INSTANTIATE_TEST_SUITE_P(
    Lists, ValidateApplicationRules,
    ::testing::Values(
        Case{"Empty", {}, ""}, Case{"TwoHundredFiftySix", numbered(256), ""},
        // The count is checked before any rule: the bad package is not reached.
        Case{"TwoHundredFiftySevenBeforeAnyRule",
             [] {
               auto r = numbered(257);
               r[0].package = "";
               return r;
             }(),
             "应用规则最多 256 条"},
        Case{"Package255Bytes", {rule(k255)}, ""},
        Case{"Package256Bytes", {rule(k255 + "c")}, "应用包名无效"},
        Case{"PackageEmpty", {rule("")}, "应用包名无效"},
        Case{"PackageDoubleDot", {rule("com..app")}, "应用包名无效"},
        Case{"PackageLeadingDot", {rule(".com.app")}, "应用包名无效"},
        Case{"PackageTrailingDot", {rule("com.app.")}, "应用包名无效"},
        Case{"PackageHyphen", {rule("com.my-app")}, "应用包名无效"},
        Case{"PackageNonAscii", {rule("com.appé")}, "应用包名无效"},
        Case{"PackageUnderscoreAndDigits", {rule("org_1.app_2")}, ""},
        Case{"SamePackageTwice",
             {rule("com.app"), rule("com.app", TargetKind::reject)},
             "同一应用只能有一条应用规则"},
        Case{"GroupConsistent", {grouped("a.one", "g", "工作"), grouped("a.two", "g", "工作")}, ""},
        Case{"GroupNamesDiffer",
             {grouped("a.one", "g", "工作"), grouped("a.two", "g", "学习")},
             "同一规则组的名称、出口和失效策略必须一致"},
        Case{"GroupFailurePoliciesDiffer",
             {grouped("a.one", "g", "工作", true), grouped("a.two", "g", "工作", false)},
             "同一规则组的名称、出口和失效策略必须一致"},
        Case{"GroupTargetsDiffer",
             [] {
               auto second = grouped("a.two", "g", "工作");
               second.target.kind = TargetKind::reject;
               return std::vector{grouped("a.one", "g", "工作"), second};
             }(),
             "同一规则组的名称、出口和失效策略必须一致"},
        Case{"SameNameOtherGroup",
             {grouped("a.one", "g1", "工作"), grouped("a.two", "g2", "工作")},
             "规则名称已存在，请换一个名称"},
        Case{"GroupId80Bytes", {grouped("a.one", std::string(80, 'i'), "n")}, ""},
        Case{"GroupId81Bytes", {grouped("a.one", std::string(81, 'i'), "n")}, "应用规则标识无效"},
        Case{"GroupIdWithDot", {grouped("a.one", "g.1", "n")}, "应用规则标识无效"},
        Case{"GroupName40ChineseChars", {grouped("a.one", "g", chinese_chars(40))}, ""},
        Case{"GroupName41ChineseChars",
             {grouped("a.one", "g", chinese_chars(41))},
             "规则名称需为 1～40 个字符，不含换行"},
        Case{"GroupNameTrailingSpace",
             {grouped("a.one", "g", "工作 ")},
             "规则名称需为 1～40 个字符，不含换行"},
        Case{"GroupNameTab",
             {grouped("a.one", "g", "工\t作")},
             "规则名称需为 1～40 个字符，不含换行"},
        Case{"GroupNameIdeographicSpace",
             {grouped("a.one", "g", "\u3000工作")},
             "规则名称需为 1～40 个字符，不含换行"},
        Case{"DirectWithoutName", {rule("a.one", TargetKind::direct)}, ""},
        Case{"NodeWithoutName", {rule("a.one", TargetKind::node)}, "请选择策略组或节点"},
        Case{"GroupWithoutName", {rule("a.one", TargetKind::group)}, "请选择策略组或节点"},
        Case{"TargetNameLineFeed",
             {rule("a.one", TargetKind::node, "香港\n01")},
             "应用规则目标无效"},
        Case{"TargetNameC1Control",
             {rule("a.one", TargetKind::node, "node\u0085")},
             "应用规则目标无效"},
        Case{"TargetName512Bytes", {rule("a.one", TargetKind::node, std::string(512, 'n'))}, ""},
        Case{"TargetName513Bytes",
             {rule("a.one", TargetKind::node, std::string(513, 'n'))},
             "应用规则目标无效"},
        Case{"ProviderTooLong",
             {with_target({TargetKind::node, "n", std::string(513, 'p'), ""})},
             "应用规则目标无效"},
        Case{"Fingerprint63Digits",
             {with_target({TargetKind::node, "n", "", std::string(63, 'a')})},
             "节点身份无效"},
        Case{"FingerprintNotHex",
             {with_target({TargetKind::node, "n", "", std::string(63, 'a') + "g"})},
             "节点身份无效"},
        Case{"FingerprintUpperCase64Digits",
             {with_target({TargetKind::node, "n", "", std::string(64, 'F')})},
             ""}),
    CaseName{});

}  // namespace
}  // namespace vantrell::core
