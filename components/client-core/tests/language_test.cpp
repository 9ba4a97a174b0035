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
constexpr auto zh = Language::chinese;
constexpr auto en = Language::english;

LocaleEnvironment lang(std::string value) {
  return {.lang = std::move(value)};
}

INSTANTIATE_TEST_SUITE_P(
    Table, ResolveLanguage,
    ::testing::Values(
        ResolutionCase{"NoVariables", kSystem, {}, en},
        ResolutionCase{"LangSimplifiedChinese", kSystem, lang("zh_CN.UTF-8"), zh},
        ResolutionCase{"LangTaiwan", kSystem, lang("zh_TW.UTF-8"), en},
        ResolutionCase{"LangHongKong", kSystem, lang("zh_HK"), en},
        ResolutionCase{"LangMacau", kSystem, lang("zh_MO"), en},
        ResolutionCase{"LangHantScript", kSystem, lang("zh_Hant_CN"), en},
        ResolutionCase{"LangSingapore", kSystem, lang("zh_SG"), zh},
        ResolutionCase{"LangBareZh", kSystem, lang("zh"), zh},
        ResolutionCase{"LangWithModifier", kSystem, lang("zh_CN@pinyin"), zh},
        ResolutionCase{"LangEnglish", kSystem, lang("en_US"), en},
        ResolutionCase{"LangGerman", kSystem, lang("de_DE"), en},
        ResolutionCase{"LangZhx", kSystem, lang("zhx"), en},
        ResolutionCase{"LangTrimmed", kSystem, lang(" zh_CN "), zh},
        ResolutionCase{"LangPosix", kSystem, lang("POSIX"), en},
        ResolutionCase{"LcAllFirst", kSystem, {.lc_all = "zh_CN.UTF-8", .lang = "en_US.UTF-8"}, zh},
        ResolutionCase{
            "LcMessagesBeforeLang", kSystem, {.lc_messages = "en_GB", .lang = "zh_CN.UTF-8"}, en},
        ResolutionCase{"EmptyLcAllPassedOver", kSystem, {.lc_all = "", .lang = "zh_CN.UTF-8"}, zh},
        ResolutionCase{
            "InvalidUtf8PassedOver", kSystem, {.lc_all = "\xff\xfe", .lc_messages = "zh_CN"}, zh},
        ResolutionCase{
            "CUtf8BeatsLanguage", kSystem, {.lc_all = "C.UTF-8", .language = "zh_CN"}, en},
        ResolutionCase{"LowerCaseCBeatsLanguage", kSystem, {.lang = "c", .language = "zh_CN"}, en},
        ResolutionCase{"NoLocaleMeansCEvenWithLanguage", kSystem, {.language = "zh_CN"}, en},
        ResolutionCase{
            "LanguageWithoutMatch", kSystem, {.lang = "zh_CN.UTF-8", .language = "de:fr"}, en},
        ResolutionCase{
            "LanguageSecondPiece", kSystem, {.lang = "en_US.UTF-8", .language = "zh_TW:zh_CN"}, zh},
        ResolutionCase{"LanguageFirstMatchingPieceDecides",
                       kSystem,
                       {.lang = "zh_CN.UTF-8", .language = "de:en_US:zh_CN"},
                       en},
        ResolutionCase{"EmptyLanguageIgnored", kSystem, {.lang = "zh_CN", .language = ""}, zh},
        ResolutionCase{"PreferenceEnglish", LanguagePreference::en, lang("zh_CN.UTF-8"), en},
        ResolutionCase{"PreferenceChinese", LanguagePreference::zh_cn, lang("en_US"), zh}),
    CaseName{});

TEST(ResolveLanguage, ReadsTheProcessEnvironment) {
  ScopedEnv all("LC_ALL", std::nullopt);
  ScopedEnv messages("LC_MESSAGES", std::nullopt);
  ScopedEnv language("LANGUAGE", std::nullopt);
  {
    ScopedEnv lang_var("LANG", "zh_CN.UTF-8");
    EXPECT_EQ(resolve_language(kSystem), zh);
  }
  ScopedEnv lang_var("LANG", "de_DE.UTF-8");
  EXPECT_EQ(resolve_language(kSystem), en);
}

TEST(MatchLocaleLanguage, TagsAndScores) {
  EXPECT_EQ(match_locale_language("zh-CN"), zh);
  EXPECT_EQ(match_locale_language("ZH_cn.gbk"), zh);
  EXPECT_EQ(match_locale_language("C"), en);
  EXPECT_EQ(match_locale_language("en"), en);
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
  EXPECT_EQ(text_list_separator(zh), "；");
  EXPECT_EQ(text_list_separator(en), "; ");
  EXPECT_EQ(text_not_checked(en), text_not_examined(en));
  EXPECT_NE(text_not_checked(zh), text_not_examined(zh));
  EXPECT_EQ(text_unconfirmed(en), text_result_unconfirmed(en));
  EXPECT_EQ(text_update_check_failed_once(zh), "检查更新失败（已尝试 1 次）");
  EXPECT_EQ(text_connection_timed_out(en), "connection timed out");
  EXPECT_EQ(text_project_list_too_long(en),
            "The list exceeds 4,096 projects. Some directories were skipped.");
  EXPECT_EQ(text_checking(zh), "检测中…");
  EXPECT_EQ(text_destination_port(zh), "目标端口");
}

}  // namespace
}  // namespace vantrell::core
