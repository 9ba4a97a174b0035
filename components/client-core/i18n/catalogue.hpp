#pragma once

// The message catalogue. Every message the program shows is composed in
// Chinese; just before it is shown, localize_message turns it into the display
// language: unchanged for Chinese; for English by an exact lookup of the whole
// text in the catalogue (catalogue.def), then by a fixed sequence of pattern
// rules for composed messages (known prefixes with a variable part, route
// segments, "head：tail" messages, ...). A text no rule knows stays Chinese.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "client-core/i18n/language.hpp"

namespace vantrell::core {

// The message as it is to be shown in `language`. Never fails.
std::string localize_message(std::string_view text, Language language);

// The catalogue's English text for exactly `text`; none when it is not a key.
// `language` is passed to the entries whose English text is a label's.
std::optional<std::string_view> english_message(std::string_view text, Language language);

// Route segments "{route}：{detail}" separated by "；", each detail localised
// and each route name replaced by its label; none when any segment is not of
// that form.
std::optional<std::string> localize_route_segments(std::string_view text, Language language);

// One row of the catalogue as written in catalogue.def: the English text, or
// for a label entry the label function that gives it.
struct CatalogueRow {
  std::string_view chinese;
  std::string_view english;
  std::string_view (*label)(Language) = nullptr;
};

std::span<const CatalogueRow> catalogue_rows();

}  // namespace vantrell::core
