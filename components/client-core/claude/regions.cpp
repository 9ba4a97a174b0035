#include "client-core/claude/regions.hpp"

#include <array>

#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace {

struct Region {
  std::string_view key;
  std::string_view chinese;
  std::string_view english;
};

constexpr std::array<Region, 4> kRegions{{
    {"HK", "香港", "Hong Kong SAR China"},
    {"JP", "日本", "Japan"},
    {"TW", "台湾", "Taiwan"},
    {"US", "美国", "United States"},
}};


}  // namespace

std::optional<std::string> find_region(std::string_view text) {
  for (const Region& r : kRegions) {
    if (text::equals_ignore_ascii_case(text, r.key) || text::equals_ignore_ascii_case(text, r.chinese) ||
        text::equals_ignore_ascii_case(text, r.english)) {
      return std::string(r.key);
    }
  }
  return std::nullopt;
}

std::optional<std::string_view> region_english_name(std::string_view key) {
  for (const Region& r : kRegions) {
    if (text::equals_ignore_ascii_case(key, r.key)) return r.english;
  }
  return std::nullopt;
}

std::string localize_country_text(std::string_view text, Language language) {
  if (language == Language::chinese) return std::string(text);
  const auto key = find_region(text);
  if (!key) return std::string(text);
  const auto english = region_english_name(*key);
  return english ? std::string(*english) : std::string(text);
}

}  // namespace vantrell::core
