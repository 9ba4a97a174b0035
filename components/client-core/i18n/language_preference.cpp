#include "client-core/i18n/language_preference.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

#include "client-core/codec/utf8.hpp"

namespace vantrell::core {

namespace {

struct LocaleTags {
  Language language;
  std::array<std::string_view, 4> selecting;  // empty entries unused
  std::array<std::string_view, 4> excluding;
};

// Order matters: on equal scores the later language wins.
constexpr std::array<LocaleTags, 2> LOCALE_TAGS{{
    {Language::chinese, {"zh", "", "", ""}, {"zh-hant", "zh-tw", "zh-hk", "zh-mo"}},
    {Language::english, {"en", "c", "posix", ""}, {"", "", "", ""}},
}};

std::string_view cut_at_dot_or_at(std::string_view text) {
  const auto cut = text.find_first_of(".@");
  return cut == std::string_view::npos ? text : text.substr(0, cut);
}

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// The variable's value when it is set, non-empty and valid UTF-8.
std::optional<std::string_view> usable_variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  const std::string_view text(value);
  if (!codec::is_valid_utf8(text)) return std::nullopt;
  return text;
}

}  // namespace

std::optional<LanguagePreference> parse_language_preference(std::string_view text) {
  if (text == "system") return LanguagePreference::system;
  if (text == "zh-CN") return LanguagePreference::chinese;
  if (text == "en") return LanguagePreference::english;
  return std::nullopt;
}

bool locale_tag_matches(std::string_view text, std::string_view tag) {
  if (!text.starts_with(tag)) return false;
  return text.size() == tag.size() || text[tag.size()] == '-';
}

std::optional<Language> match_locale_language(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string_view::npos) return std::nullopt;
  const auto last = text.find_last_not_of(" \t\n\r\f\v");
  text = cut_at_dot_or_at(text.substr(first, last - first + 1));

  std::string normal(text);
  for (char& c : normal) {
    if (c == '_') c = '-';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }

  std::optional<Language> best;
  std::size_t best_score = 0;
  for (const auto& tags : LOCALE_TAGS) {
    bool excluded = false;
    for (const auto tag : tags.excluding) {
      if (!tag.empty() && locale_tag_matches(normal, tag)) excluded = true;
    }
    if (excluded) continue;
    std::size_t score = 0;
    for (const auto tag : tags.selecting) {
      if (!tag.empty() && locale_tag_matches(normal, tag)) score = std::max(score, tag.size());
    }
    if (score > 0 && score >= best_score) {
      best = tags.language;
      best_score = score;
    }
  }
  return best;
}

Language resolve_language(LanguagePreference preference) {
  if (preference == LanguagePreference::chinese) return Language::chinese;
  if (preference == LanguagePreference::english) return Language::english;

  std::string_view value = "C";
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    if (const auto found = usable_variable(name)) {
      value = *found;
      break;
    }
  }
  const auto base = cut_at_dot_or_at(value);
  if (ascii_equal_ignoring_case(base, "C") || ascii_equal_ignoring_case(base, "POSIX")) {
    return Language::english;
  }
  if (const auto list = usable_variable("LANGUAGE")) {
    std::string_view rest = *list;
    while (true) {
      const auto colon = rest.find(':');
      if (const auto language = match_locale_language(rest.substr(0, colon))) return *language;
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
    return Language::english;
  }
  return match_locale_language(value).value_or(Language::english);
}

}  // namespace vantrell::core
