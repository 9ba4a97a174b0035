#pragma once

// The display language and the choice between a Chinese and an English text.
// Chinese is the source language of every text. The language follows the
// user's stored preference, or, for "system", the locale variables.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"

namespace vantrell::core {

enum class Language : std::uint8_t { chinese, english };

// Defined with the settings record ("system", "zh-CN", "en").
enum class LanguagePreference;

// "zh-CN" or "en".
std::string_view language_code(Language language);

// True when texts are to be shown in Chinese: the language code is exactly
// "zh-CN". Labels and message formatters choose their Chinese text only then.
bool uses_chinese(Language language);

// The English text for English, otherwise the Chinese text.
std::string_view localized(Language language, std::string_view chinese, std::string_view english);

// The locale variables that decide the "system" language; unset ones are
// nullopt. Values are raw bytes.
struct LocaleEnvironment {
  std::optional<std::string> lc_all{};
  std::optional<std::string> lc_messages{};
  std::optional<std::string> lang{};
  std::optional<std::string> language{};  // LANGUAGE, a ":"-separated list
};

// Reads LC_ALL, LC_MESSAGES, LANG and LANGUAGE of this process.
LocaleEnvironment current_locale_environment();

// "zh-CN" and "en" decide alone; "system" follows the locale variables, and
// whatever is not recognised ends in English. Never fails.
Language resolve_language_for(LanguagePreference preference, const LocaleEnvironment& env);
// resolve_language_for() with this process's locale variables.
Language resolve_language(LanguagePreference preference);

// The language of one locale text ("zh_CN.UTF-8", "en-US", ...), or none.
// Traditional Chinese locales (zh-Hant, zh-TW, zh-HK, zh-MO) are not Chinese
// here: every text exists only in simplified Chinese.
std::optional<Language> match_locale_language(std::string_view locale);

// The text equals the tag or begins with it followed by "-".
bool locale_tag_matches(std::string_view text, std::string_view tag);

// Exactly "system", "zh-CN" or "en" (case-sensitive); anything else is none.
std::optional<LanguagePreference> parse_language_preference(std::string_view text);

// The preference stored in settings.json, read through the language-only
// view so that it is found even in a file the full reader refuses. A missing
// file gives "system". Errors: "无法读取设置文件：" + path, "设置文件格式错误："
// + path. Start-up code uses "system" after an error. Defined with the
// settings store in the full client-core library (stored_language.cpp), not in
// client_core_base.
Result<LanguagePreference> read_stored_language(const std::filesystem::path& data_dir);

}  // namespace vantrell::core
