#include "client-core/text/unicode.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace vantrell::core::text {

namespace {

// Reads the character at `i` and moves `i` past it; a bad byte reads as a
// negative value and moves one byte on.
UChar32 next_char(std::string_view text, std::size_t& i) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  auto at = static_cast<std::int32_t>(i);
  UChar32 c = 0;
  U8_NEXT(s, at, length, c);
  i = static_cast<std::size_t>(at);
  return c;
}

// Reads the character that ends at `end` and moves `end` before it.
UChar32 previous_char(std::string_view text, std::size_t& end) {
  const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
  auto at = static_cast<std::int32_t>(end);
  UChar32 c = 0;
  U8_PREV(s, 0, at, c);
  end = static_cast<std::size_t>(at);
  return c;
}

bool is_white_space(UChar32 c) {
  // ASCII answers without the property table: tab to carriage return, space.
  if (c >= 0 && c < 0x80) return c == ' ' || (c >= '\t' && c <= '\r');
  return c >= 0 && u_isUWhiteSpace(c);
}

bool is_letter_or_number(UChar32 c) {
  if (c < 0) return false;
  return u_isUAlphabetic(c) || (U_GET_GC_MASK(c) & U_GC_N_MASK) != 0;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!is_white_space(next_char(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    std::size_t before = end;
    if (!is_white_space(previous_char(text, before))) break;
    end = before;
  }
  return text.substr(begin, end - begin);
}

std::string to_lower_full(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::size_t count_chars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++count)
    next_char(text, i);
  return count;
}

bool only_letters_digits_or(std::string_view text, std::string_view extra) {
  for (std::size_t i = 0; i < text.size();) {
    const UChar32 c = next_char(text, i);
    if (c >= 0 && c < 0x80 && extra.find(static_cast<char>(c)) != std::string_view::npos) continue;
    if (!is_letter_or_number(c)) return false;
  }
  return true;
}

bool has_control_char(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const UChar32 c = next_char(text, i);
    if ((c >= 0 && c < 0x20) || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

namespace {
char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

bool equals_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::string to_ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    c = ascii_lower(c);
  return out;
}

}  // namespace vantrell::core::text
