#include "client-core/i18n/language_preference.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "test_support.hpp"

namespace vantrell::core {
namespace {

using test_support::ScopedEnv;

struct LocaleCase {
  const char* name;
  std::optional<std::string> lc_all;
  std::optional<std::string> lc_messages;
  std::optional<std::string> lang;
  std::optional<std::string> language;
  Language expected;
};

class ResolveSystemLanguage : public testing::TestWithParam<LocaleCase> {};

TEST_P(ResolveSystemLanguage, FollowsTheLocaleVariables) {
  const auto& c = GetParam();
  ScopedEnv lc_all("LC_ALL", c.lc_all);
  ScopedEnv lc_messages("LC_MESSAGES", c.lc_messages);
  ScopedEnv lang("LANG", c.lang);
  ScopedEnv language("LANGUAGE", c.language);
  EXPECT_EQ(resolve_language(LanguagePreference::system), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Locales, ResolveSystemLanguage,
    testing::Values(
        LocaleCase{"nothing_set", {}, {}, {}, {}, Language::english},
        LocaleCase{"zh_CN", {}, {}, "zh_CN.UTF-8", {}, Language::chinese},
        LocaleCase{"zh_TW_excluded", {}, {}, "zh_TW.UTF-8", {}, Language::english},
        LocaleCase{"zh_HK_excluded", {}, {}, "zh_HK", {}, Language::english},
        LocaleCase{"zh_Hant_excluded", {}, {}, "zh_Hant_CN", {}, Language::english},
        LocaleCase{"zh_SG", {}, {}, "zh_SG", {}, Language::chinese},
        LocaleCase{"de_DE", {}, {}, "de_DE", {}, Language::english},
        LocaleCase{"c_beats_language", "C.UTF-8", {}, {}, "zh_CN", Language::english},
        LocaleCase{"language_decides", {}, {}, "zh_CN.UTF-8", "de:fr", Language::english},
        LocaleCase{"language_second_piece", {}, {}, "en_US", "zh_TW:zh_CN", Language::chinese},
        LocaleCase{"empty_lc_all_passed_over", "", "zh_CN.UTF-8", "en_US", {}, Language::chinese},
        LocaleCase{"trimmed", {}, {}, " zh_CN ", {}, Language::chinese},
        LocaleCase{"zhx_no_match", {}, {}, "zhx", {}, Language::english}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LanguagePreference, ExplicitChoiceIgnoresTheEnvironment) {
  ScopedEnv lang("LANG", "zh_CN.UTF-8");
  EXPECT_EQ(resolve_language(LanguagePreference::english), Language::english);
  ScopedEnv lang_en("LANG", "en_US.UTF-8");
  EXPECT_EQ(resolve_language(LanguagePreference::chinese), Language::chinese);
}

TEST(LanguagePreference, ParsesOnlyTheThreeExactTexts) {
  EXPECT_EQ(parse_language_preference("system"), LanguagePreference::system);
  EXPECT_EQ(parse_language_preference("zh-CN"), LanguagePreference::chinese);
  EXPECT_EQ(parse_language_preference("en"), LanguagePreference::english);
  EXPECT_EQ(parse_language_preference("zh-cn"), std::nullopt);
  EXPECT_EQ(parse_language_preference(""), std::nullopt);
  EXPECT_EQ(parse_language_preference("EN"), std::nullopt);
}

}  // namespace
}  // namespace vantrell::core
