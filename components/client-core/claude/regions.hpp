#pragma once

// The region table of the Claude checks: region keys (country codes) with
// their Chinese and English names.
//
// For now it holds the regions the check texts name so far (US, HK, TW, JP);
// the full table replaces it without changing the calls.

#include <optional>
#include <string>
#include <string_view>

#include "client-core/i18n/language.hpp"

namespace vantrell::core {

// The key of the region named by `text` (its code, Chinese or English name),
// compared ignoring ASCII case; none when unknown.
std::optional<std::string> find_region(std::string_view text);

// The English name of a region key (upper-cased first); none when unknown.
std::optional<std::string_view> region_english_name(std::string_view key);

// A country or region label in `language`: unchanged for Chinese; for English
// the English name of the region the label names (by code or name), and the
// label unchanged when it names none.
std::string localize_country_text(std::string_view text, Language language);

}  // namespace vantrell::core
