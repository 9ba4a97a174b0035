// The control side's small edits: one setting by its key, and one rule edit
// by reference, computed on copies.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/rules/custom_rules.hpp"
#include "client-runtime/engine/control_mutations.hpp"

namespace vantrell::runtime {
namespace {

namespace rc = core::control::rule_change;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// --- config-set ----------------------------------------------------------------

core::Settings stored() {
  core::Settings s = core::new_settings();
  s.dns_override = true;
  s.fake_ip = true;
  return s;
}

struct ConfigSetCase {
  std::string name;
  std::string key;
  std::string value;  // JSON text
  std::string error;  // empty: accepted; "*": any refusal; else the message's start
};

class ConfigSet : public ::testing::TestWithParam<ConfigSetCase> {};

TEST_P(ConfigSet, AcceptsOrRefuses) {
  const ConfigSetCase& c = GetParam();
  const core::Settings before = stored();
  auto next = apply_config_set(before, c.key, core::parse_json_value(c.value).value());
  if (c.error.empty()) {
    ASSERT_TRUE(next) << next.error().chain_text();
  } else {
    ASSERT_FALSE(next);
    if (c.error != "*") {
      EXPECT_THAT(next.error().message(), StartsWith(c.error));
    }
  }
}

constexpr char kRefused[] = "该设置不能直接修改；订阅、规则、模式和保护请使用对应命令";

INSTANTIATE_TEST_SUITE_P(
    Keys, ConfigSet,
    ::testing::Values(
        ConfigSetCase{"controller_port", "controller_port", "9999", kRefused},
        ConfigSetCase{"active_profile", "active_profile", "\"x\"", kRefused},
        ConfigSetCase{"key_case_matters", "Dark", "true", kRefused},
        ConfigSetCase{"text_scale_150", "text_scale", "150", ""},
        ConfigSetCase{"text_scale_151", "text_scale", "151", "字号比例应为 80–150%"},
        ConfigSetCase{"mixed_port_zero", "mixed_port", "0", "控制端口与代理端口必须非零且不能相同"},
        ConfigSetCase{"mixed_port_out_of_range", "mixed_port", "65536", "*"},
        ConfigSetCase{"empty_secret", "secret", "\"\"", "控制接口密钥不能为空"},
        ConfigSetCase{"delay_interval_over", "delay_interval_minutes", "1441",
                      "定时测速间隔应为 0–1440 分钟，0 表示关闭"},
        ConfigSetCase{"too_many_exclusions", "fake_ip_exclusions",
                      "[" +
                          [] {
                            std::string items;
                            for (int i = 0; i < 65; ++i)
                              items += (i ? ",\"" : "\"") + std::string("h") + std::to_string(i) +
                                       ".example.com\"";
                            return items;
                          }() +
                          "]",
                      "Fake-IP 排除项最多 64"},
        ConfigSetCase{"foreign_default", "fake_ip_disabled_defaults", "[\"not.a.default\"]",
                      "只能移除 DNS 覆盖内置的 Fake-IP 排除项"}),
    [](const auto& info) { return info.param.name; });

TEST(ConfigSetValues, WrongTypeFailsWithTheReadersText) {
  auto next = apply_config_set(stored(), "text_scale", core::parse_json_value("\"100\"").value());
  ASSERT_FALSE(next);
  EXPECT_FALSE(next.error().message().empty());
  EXPECT_THAT(next.error().message(), ::testing::Not(HasSubstr("字号比例")));
}

TEST(ConfigSetValues, FakeIpNeedsTheDnsOverrideAndLosingItSwitchesFakeIpOff) {
  core::Settings plain = core::new_settings();
  plain.dns_override = false;
  plain.fake_ip = false;
  auto refused = apply_config_set(plain, "fake_ip", core::JsonValue(true));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "请先开启 DNS 覆盖，再启用 Fake-IP");

  auto off = apply_config_set(stored(), "dns_override", core::JsonValue(false));
  ASSERT_TRUE(off) << off.error().chain_text();
  EXPECT_FALSE(off->dns_override);
  EXPECT_FALSE(off->fake_ip);
}

TEST(ConfigSetValues, ChangesOnlyTheNamedSetting) {
  core::Settings before = stored();
  before.language = core::LanguagePreference::en;
  auto next = apply_config_set(before, "language", core::JsonValue());
  ASSERT_TRUE(next) << next.error().chain_text();
  EXPECT_EQ(next->language, core::LanguagePreference::system);
  core::Settings expected = before;
  expected.language = core::LanguagePreference::system;
  EXPECT_EQ(*next, expected);
}

TEST(ConfigSetValues, AnotherBrokenStoredFieldFailsTheChange) {
  core::Settings broken = stored();
  broken.text_scale = 10;
  auto next = apply_config_set(broken, "dark", core::JsonValue(false));
  ASSERT_FALSE(next);
  EXPECT_EQ(next.error().message(), "字号比例应为 80–150%");
}

// --- rule references and rule edits ---------------------------------------------

constexpr char kSubscription[] =
    "proxies: []\n"
    "proxy-groups:\n"
    "  - name: Proxy\n"
    "    type: select\n"
    "    proxies: [DIRECT]\n"
    "rules:\n"
    "  - DOMAIN,sub.example.com,Proxy\n"
    "  - MATCH,Proxy\n";

class RuleEdits : public ::testing::Test {
 protected:
  core::RuleDocumentSource profile(bool builtin = false) const {
    return core::rule_document_source("p1", builtin, kSubscription).value();
  }

  std::vector<core::RuleRow> list() const {
    return core::build_rule_list(profile().rows, rules_, false).rows;
  }

  std::vector<std::string> raws() const {
    std::vector<std::string> out;
    for (const core::RuleRow& row : list())
      out.push_back(row.raw);
    return out;
  }

  core::Result<void> change(const core::control::RuleChange& c, bool builtin = false) {
    core::ProfileRules copy = rules_;
    auto applied = apply_rule_change_to_rules(c, profile(builtin), copy);
    if (applied) rules_ = std::move(copy);
    return applied;
  }

  std::string error_of(const core::control::RuleChange& c, bool builtin = false) {
    auto applied = change(c, builtin);
    return applied ? std::string() : applied.error().message();
  }

  core::ProfileRules rules_;
};

struct ReferenceCase {
  std::string name;
  std::string reference;
  int index;  // -1: refused
  std::string error;
};

class References : public RuleEdits, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(References, Resolve) {
  const ReferenceCase& c = GetParam();
  rules_.custom.push_back({"abc", "DOMAIN,custom.example.com,DIRECT", true});
  rules_.order = {"c:abc"};
  ASSERT_EQ(list().size(), 3u);
  auto index = resolve_rule_reference(list(), c.reference);
  if (c.index >= 0) {
    ASSERT_TRUE(index) << index.error().message();
    EXPECT_EQ(*index, static_cast<std::size_t>(c.index));
  } else {
    ASSERT_FALSE(index);
    EXPECT_EQ(index.error().message(), c.error);
  }
}

constexpr char kOutOfRange[] = "规则序号超出范围";
constexpr char kNotFound[] = "未找到规则；使用 rule list 查看稳定 ID";

INSTANTIATE_TEST_SUITE_P(
    Table, References,
    ::testing::Values(ReferenceCase{"first", "1", 0, ""}, ReferenceCase{"plus_three", "+3", 2, ""},
                      ReferenceCase{"four", "4", -1, kOutOfRange},
                      ReferenceCase{"zero", "0", -1, kOutOfRange},
                      ReferenceCase{"minus_is_an_id", "-2", -1, kNotFound},
                      ReferenceCase{"lone_plus", "+", -1, kNotFound},
                      ReferenceCase{"empty", "", -1, kNotFound},
                      ReferenceCase{"beyond_64_bits", "18446744073709551616", -1, kNotFound},
                      ReferenceCase{"custom_with_prefix", "c:abc", 0, ""},
                      ReferenceCase{"custom_without_prefix", "abc", 0, ""}),
    [](const auto& info) { return info.param.name; });

TEST_F(RuleEdits, AddPlacesTheRuleAtItsPositionAndAppendsAtOnePastTheEnd) {
  ASSERT_EQ(error_of(rc::Add{"DOMAIN,first.example.com,DIRECT", 1, true}), "");
  ASSERT_EQ(error_of(rc::Add{"DOMAIN,last.example.com,DIRECT", 4, false}), "");
  EXPECT_EQ(raws(), (std::vector<std::string>{"DOMAIN,first.example.com,DIRECT",
                                              "DOMAIN,sub.example.com,Proxy", "MATCH,Proxy",
                                              "DOMAIN,last.example.com,DIRECT"}));
  ASSERT_EQ(rules_.custom.size(), 2u);
  EXPECT_THAT(rules_.custom[0].id,
              ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                      "[0-9a-f]{12}"));
  EXPECT_EQ(error_of(rc::Add{"DOMAIN,x.example.com,DIRECT", 0, true}), "规则位置超出范围");
  EXPECT_EQ(error_of(rc::Add{"DOMAIN,x.example.com,DIRECT", 6, true}), "规则位置超出范围");
}

TEST_F(RuleEdits, AnEnabledRepeatIsRefusedADisabledOneIsKept) {
  EXPECT_EQ(error_of(rc::Add{"DOMAIN,sub.example.com,Proxy", 1, true}),
            "已有相同的启用规则，请修改原规则或调整顺序");
  ASSERT_EQ(error_of(rc::Add{"DOMAIN,sub.example.com,Proxy", 1, false}), "");
  EXPECT_EQ(error_of(rc::Enable{"1", true}), "已有相同的启用规则，请修改原规则或调整顺序");
  EXPECT_FALSE(rules_.custom[0].enabled);
  EXPECT_EQ(error_of(rc::Enable{"1", false}), "");
}

TEST_F(RuleEdits, SubscriptionRulesOnlyMove) {
  constexpr char kOnlyOrder[] = "订阅原规则只能调整顺序；快捷规则请使用 rule shortcut";
  EXPECT_EQ(error_of(rc::Edit{"1", "DOMAIN,other.example.com,DIRECT"}), kOnlyOrder);
  EXPECT_EQ(error_of(rc::Remove{"2"}), kOnlyOrder);
  EXPECT_EQ(error_of(rc::Enable{"1", false}), kOnlyOrder);
  ASSERT_EQ(error_of(rc::Move{"1", 2}), "");
  EXPECT_EQ(raws(), (std::vector<std::string>{"MATCH,Proxy", "DOMAIN,sub.example.com,Proxy"}));
  EXPECT_EQ(error_of(rc::Move{"1", 3}), "规则位置超出范围");
}

TEST_F(RuleEdits, EditAndRemoveACustomRuleByItsId) {
  ASSERT_EQ(error_of(rc::Add{"DOMAIN,mine.example.com,DIRECT", 1, true}), "");
  const std::string id = rules_.custom[0].id;
  // Editing a rule into its own text is no conflict with itself.
  ASSERT_EQ(error_of(rc::Edit{id, "DOMAIN,mine.example.com,DIRECT"}), "");
  EXPECT_EQ(error_of(rc::Edit{"c:" + id, "DOMAIN,sub.example.com,Proxy"}),
            "已有相同的启用规则，请修改原规则或调整顺序");
  EXPECT_FALSE(error_of(rc::Edit{id, "NOT A RULE"}).empty());
  ASSERT_EQ(error_of(rc::Edit{id, "DOMAIN-SUFFIX,mine.example.com,DIRECT"}), "");
  EXPECT_EQ(rules_.custom[0].rule, "DOMAIN-SUFFIX,mine.example.com,DIRECT");

  ASSERT_EQ(error_of(rc::Remove{"c:" + id}), "");
  EXPECT_TRUE(rules_.custom.empty());
  EXPECT_THAT(rules_.order, ::testing::Not(::testing::Contains("c:" + id)));
  EXPECT_EQ(raws(), (std::vector<std::string>{"DOMAIN,sub.example.com,Proxy", "MATCH,Proxy"}));
}

TEST_F(RuleEdits, ShortcutsOnlyForNonBuiltinProfilesAndKnownIndexes) {
  ASSERT_EQ(error_of(rc::Shortcut{4, true}), "");
  EXPECT_TRUE(rules_.enabled[4]);
  EXPECT_EQ(error_of(rc::Shortcut{5, true}), "快捷规则只适用于非内置订阅");
  EXPECT_EQ(error_of(rc::Shortcut{0, true}, true), "快捷规则只适用于非内置订阅");
}

}  // namespace
}  // namespace vantrell::runtime
