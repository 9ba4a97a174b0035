// The display language: resolution from the stored preference and the locale
// variables, locale matching, the stored preference read at start-up, and
// the choice of label texts.

#include <gtest/gtest.h>

#include <string>

#include "client-core/config/settings.hpp"
#include "client-core/i18n/labels.hpp"
#include "client-core/i18n/language.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using namespace test_support;

struct ResolutionCase {
  std::string name;
  LanguagePreference preference;
  LocaleEnvironment env;
  Language expected;
};

class ResolveLanguage : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(ResolveLanguage, FollowsPreferenceThenLocale) {
  EXPECT_EQ(resolve_language_for(GetParam().preference, GetParam().env), GetParam().expected);
}

constexpr auto kSystem = LanguagePreference::system;
constexpr auto kZh = Language::chinese;
constexpr auto kEn = Language::english;

LocaleEnvironment lang(std::string value) {
  return {.lang = std::move(value)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveLanguage,
    ::testing::Values(
        ResolutionCase{"NoVariables", kSystem, {}, kEn},
        ResolutionCase{"LangSimplifiedChinese", kSystem, lang("zh_CN.UTF-8"), kZh},
        ResolutionCase{"LangTaiwan", kSystem, lang("zh_TW.UTF-8"), kEn},
        ResolutionCase{"LangHongKong", kSystem, lang("zh_HK"), kEn},
        ResolutionCase{"LangMacau", kSystem, lang("zh_MO"), kEn},
        ResolutionCase{"LangHantScript", kSystem, lang("zh_Hant_CN"), kEn},
        ResolutionCase{"LangSingapore", kSystem, lang("zh_SG"), kZh},
        ResolutionCase{"LangBareZh", kSystem, lang("zh"), kZh},
        ResolutionCase{"LangWithModifier", kSystem, lang("zh_CN@pinyin"), kZh},
        ResolutionCase{"LangEnglish", kSystem, lang("en_US"), kEn},
        ResolutionCase{"LangGerman", kSystem, lang("de_DE"), kEn},
        ResolutionCase{"LangZhx", kSystem, lang("zhx"), kEn},
        ResolutionCase{"LangTrimmed", kSystem, lang(" zh_CN "), kZh},
        ResolutionCase{"LangPosix", kSystem, lang("POSIX"), kEn},
        ResolutionCase{
            "LcAllFirst", kSystem, {.lc_all = "zh_CN.UTF-8", .lang = "en_US.UTF-8"}, kZh},
        ResolutionCase{
            "LcMessagesBeforeLang", kSystem, {.lc_messages = "en_GB", .lang = "zh_CN.UTF-8"}, kEn},
        ResolutionCase{"EmptyLcAllPassedOver", kSystem, {.lc_all = "", .lang = "zh_CN.UTF-8"}, kZh},
        ResolutionCase{
            "InvalidUtf8PassedOver", kSystem, {.lc_all = "\xff\xfe", .lc_messages = "zh_CN"}, kZh},
        ResolutionCase{
            "CUtf8BeatsLanguage", kSystem, {.lc_all = "C.UTF-8", .language = "zh_CN"}, kEn},
        ResolutionCase{"LowerCaseCBeatsLanguage", kSystem, {.lang = "c", .language = "zh_CN"}, kEn},
        ResolutionCase{"NoLocaleMeansCEvenWithLanguage", kSystem, {.language = "zh_CN"}, kEn},
        ResolutionCase{
            "LanguageWithoutMatch", kSystem, {.lang = "zh_CN.UTF-8", .language = "de:fr"}, kEn},
        ResolutionCase{"LanguageSecondPiece",
                       kSystem,
                       {.lang = "en_US.UTF-8", .language = "zh_TW:zh_CN"},
                       kZh},
        ResolutionCase{"LanguageFirstMatchingPieceDecides",
                       kSystem,
                       {.lang = "zh_CN.UTF-8", .language = "de:en_US:zh_CN"},
                       kEn},
        ResolutionCase{"EmptyLanguageIgnored", kSystem, {.lang = "zh_CN", .language = ""}, kZh},
        ResolutionCase{"PreferenceEnglish", LanguagePreference::en, lang("zh_CN.UTF-8"), kEn},
        ResolutionCase{"PreferenceChinese", LanguagePreference::zh_cn, lang("en_US"), kZh}),
    CaseName{});

TEST(ResolveLanguage, ReadsTheProcessEnvironment) {
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv messages("LC_MESSAGES", std::nullopt);
  ScopedEnv language("LANGUAGE", std::nullopt);
  {
    ScopedEnv lang_var("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(resolve_language(kSystem), kZh);
  }
  ScopedEnv lang_var("LANG", "de_DE.UTF-8");
  EXPECT_EQ(resolve_language(kSystem), kEn);
}

TEST(MatchLocaleLanguage, TagsAndScores) {
  EXPECT_EQ(match_locale_language("zh-CN"), kZh);
  EXPECT_EQ(match_locale_language("ZH_cn.gbk"), kZh);
  EXPECT_EQ(match_locale_language("C"), kEn);
  EXPECT_EQ(match_locale_language("en"), kEn);
  EXPECT_EQ(match_locale_language("zh-Hant"), std::nullopt);
  EXPECT_EQ(match_locale_language("de"), std::nullopt);
  EXPECT_EQ(match_locale_language(""), std::nullopt);
  EXPECT_TRUE(locale_tag_matches("zh-cn", "zh"));
  EXPECT_TRUE(locale_tag_matches("zh", "zh"));
  EXPECT_FALSE(locale_tag_matches("zhx", "zh"));
  EXPECT_FALSE(locale_tag_matches("z", "zh"));
}

TEST(ParseLanguagePreference, ExactSpellingsOnly) {
  EXPECT_EQ(parse_language_preference("system"), LanguagePreference::system);
  EXPECT_EQ(parse_language_preference("zh-CN"), LanguagePreference::zh_cn);
  EXPECT_EQ(parse_language_preference("en"), LanguagePreference::en);
  EXPECT_EQ(parse_language_preference("zh-cn"), std::nullopt);
  EXPECT_EQ(parse_language_preference("EN"), std::nullopt);
  EXPECT_EQ(parse_language_preference(""), std::nullopt);
}

TEST(ReadStoredLanguage, FromAnyReadableFile) {
  TempDir dir;
  EXPECT_EQ(read_stored_language(dir / "absent").value(), LanguagePreference::system);
  EXPECT_EQ(read_stored_language(dir.path()).value(), LanguagePreference::system);

  write_file(dir / "settings.json", R"({"language": "zh-CN"})");
  EXPECT_EQ(read_stored_language(dir.path()).value(), LanguagePreference::zh_cn);
  // Fields the full reader refuses do not matter to the language view.
  write_file(dir / "settings.json",
             R"({"controller_port": "x", "text_scale": -1, "language": "en"})");
  EXPECT_EQ(read_stored_language(dir.path()).value(), LanguagePreference::en);
  write_file(dir / "settings.json", R"({"dark": true})");
  EXPECT_EQ(read_stored_language(dir.path()).value(), LanguagePreference::system);
}

TEST(ReadStoredLanguage, MalformedOrUnreadable) {
  TempDir dir;
  const auto path = dir / "settings.json";
  for (std::string text : {R"({"language": "fr"})", R"({"language": null})", "", "{"}) {
    write_file(path, text);
    auto read = read_stored_language(dir.path());
    ASSERT_FALSE(read) << text;
    EXPECT_EQ(read.error().message(), "设置文件格式错误：" + path.string());
  }
  std::filesystem::remove(path);
  std::filesystem::create_directory(path);
  auto read = read_stored_language(dir.path());
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().message(), "无法读取设置文件：" + path.string());
}

TEST(Labels, ChosenByTheLanguageCode) {
  EXPECT_EQ(text_list_separator(kZh), "；");
  EXPECT_EQ(text_list_separator(kEn), "; ");
  EXPECT_EQ(text_not_checked(kEn), text_not_examined(kEn));
  EXPECT_NE(text_not_checked(kZh), text_not_examined(kZh));
  EXPECT_EQ(text_unconfirmed(kEn), text_result_unconfirmed(kEn));
  EXPECT_EQ(text_update_check_failed_once(kZh), "检查更新失败（已尝试 1 次）");
  EXPECT_EQ(text_connection_timed_out(kEn), "connection timed out");
  EXPECT_EQ(text_project_list_too_long(kEn),
            "The list exceeds 4,096 projects. Some directories were skipped.");
  EXPECT_EQ(text_checking(kZh), "检测中…");
  EXPECT_EQ(text_destination_port(kZh), "目标端口");
}

}  // namespace
}  // namespace vantrell::core
