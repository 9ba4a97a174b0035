#pragma once

// The search of the page lists: the search text is lower-cased once per pass
// (full Unicode lower-casing), and a text matches when the lower-cased query
// is empty or occurs in it ignoring case.

#include <string>
#include <string_view>

namespace vantrell::desktop {

// The query of a search text: its full Unicode lower-case form.
std::string lower_query(std::string_view search);

// True when `query` (lower-cased) is empty or occurs in `text` ignoring case:
// ASCII text is folded byte by byte, other text after full lower-casing.
bool text_matches(std::string_view text, std::string_view query);

}  // namespace vantrell::desktop
