#include "client-core/i18n/language.hpp"

#include <array>

#include "client-core/codec/utf8.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

struct LocaleTags {
  Language language;
  std::array<std::string_view, 4> excluding;  // empty views are unused slots
  std::array<std::string_view, 3> selecting;
};

// In order of preference on equal scores: the later one wins.
constexpr std::array<LocaleTags, 2> kLocaleTags{{
    {Language::chinese, {"zh-hant", "zh-tw", "zh-hk", "zh-mo"}, {"zh", "", ""}},
    {Language::english, {"", "", "", ""}, {"en", "c", "posix"}},
}};

// Set, valid UTF-8 and not empty.
bool usable(const std::optional<std::string>& value) {
  return value && !value->empty() && codec::is_valid_utf8(*value);
}

// The part before the first "." or "@".
std::string_view before_codeset(std::string_view text) {
  return text.substr(0, text.find_first_of(".@"));
}

}  // namespace

std::string_view language_code(Language language) {
  return language == Language::chinese ? "zh-CN" : "en";
}

bool uses_chinese(Language language) {
  return language_code(language) == "zh-CN";
}

std::string_view localized(Language language, std::string_view chinese, std::string_view english) {
  return language == Language::english ? english : chinese;
}

LocaleEnvironment current_locale_environment() {
  return {.lc_all = environment_value("LC_ALL"),
          .lc_messages = environment_value("LC_MESSAGES"),
          .lang = environment_value("LANG"),
          .language = environment_value("LANGUAGE")};
}

bool locale_tag_matches(std::string_view text, std::string_view tag) {
  return text == tag ||
         (text.starts_with(tag) && text.size() > tag.size() && text[tag.size()] == '-');
}

std::optional<Language> match_locale_language(std::string_view locale) {
  std::string normalized(before_codeset(text::trim_white_space(locale)));
  for (char& c : normalized) {
    if (c == '_') c = '-';
  }
  normalized = text::to_ascii_lower(normalized);

  std::optional<Language> best;
  std::size_t best_score = 0;
  for (const LocaleTags& tags : kLocaleTags) {
    bool excluded = false;
    for (std::string_view tag : tags.excluding) {
      if (!tag.empty() && locale_tag_matches(normalized, tag)) excluded = true;
    }
    if (excluded) continue;
    std::size_t score = 0;
    for (std::string_view tag : tags.selecting) {
      if (!tag.empty() && locale_tag_matches(normalized, tag)) score = std::max(score, tag.size());
    }
    if (score > 0 && score >= best_score) {
      best = tags.language;
      best_score = score;
    }
  }
  return best;
}

Language resolve_language_for(LanguagePreference preference, const LocaleEnvironment& env) {
  if (preference == LanguagePreference::zh_cn) return Language::chinese;
  if (preference == LanguagePreference::en) return Language::english;

  std::string value = "C";
  for (const auto* candidate : {&env.lc_all, &env.lc_messages, &env.lang}) {
    if (usable(*candidate)) {
      value = **candidate;
      break;
    }
  }
  const std::string_view base = before_codeset(value);
  if (text::equals_ignore_ascii_case(base, "C") || text::equals_ignore_ascii_case(base, "POSIX")) {
    return Language::english;
  }
  if (usable(env.language)) {
    std::string_view list = *env.language;
    for (;;) {
      const std::size_t colon = list.find(':');
      if (auto matched = match_locale_language(list.substr(0, colon))) return *matched;
      if (colon == std::string_view::npos) break;
      list.remove_prefix(colon + 1);
    }
    return Language::english;
  }
  return match_locale_language(value).value_or(Language::english);
}

Language resolve_language(LanguagePreference preference) {
  return resolve_language_for(preference, current_locale_environment());
}

std::optional<LanguagePreference> parse_language_preference(std::string_view text) {
  if (text == "system") return LanguagePreference::system;
  if (text == "zh-CN") return LanguagePreference::zh_cn;
  if (text == "en") return LanguagePreference::en;
  return std::nullopt;
}

}  // namespace vantrell::core
