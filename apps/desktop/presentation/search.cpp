#include "desktop/presentation/search.hpp"

#include <algorithm>

#include "client-core/text/unicode.hpp"

namespace vantrell::desktop {

namespace {

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string lower_query(std::string_view search) {
  return core::text::to_lower_full(search);
}

bool text_matches(std::string_view text, std::string_view query) {
  if (query.empty()) return true;
  if (is_ascii(text)) {
    if (query.size() > text.size()) return false;
    const auto found =
        std::ranges::search(text, query, [](char a, char b) { return ascii_lower(a) == b; });
    return !found.empty();
  }
  return core::text::to_lower_full(text).find(query) != std::string::npos;
}

}  // namespace vantrell::desktop
