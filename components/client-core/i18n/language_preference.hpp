#pragma once

// The stored language preference and its resolution to a display language:
// an explicit choice wins; "system" follows the locale variables of the
// process, read afresh on every call.

#include <cstdint>
#include <optional>
#include <string_view>

#include "client-core/i18n/language.hpp"

namespace vantrell::core {

enum class LanguagePreference : std::uint8_t { system, chinese, english };

// Exactly "system", "zh-CN" or "en" (case-sensitive); anything else is none.
std::optional<LanguagePreference> parse_language_preference(std::string_view text);

// "zh-CN" and "en" give their language without looking at the environment.
// "system" reads LC_ALL, LC_MESSAGES, LANG (the first set, valid UTF-8 and
// non-empty one, else "C"); "C" and "POSIX" mean English; otherwise LANGUAGE,
// when set, decides through its ":"-separated pieces, else the value itself.
// Anything unrecognised ends in English. Never fails.
Language resolve_language(LanguagePreference preference);

// The language a locale text names: white space trimmed, cut at "." or "@",
// "_" read as "-", ASCII case ignored. Chinese is "zh" unless the text is a
// traditional-script locale ("zh-hant", "zh-tw", "zh-hk", "zh-mo"); English is
// "en", "c" or "posix". None when nothing matches.
std::optional<Language> match_locale_language(std::string_view text);

// The text equals the tag or begins with it immediately followed by "-".
bool locale_tag_matches(std::string_view text, std::string_view tag);

}  // namespace vantrell::core
