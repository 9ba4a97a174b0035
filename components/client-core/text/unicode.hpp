#pragma once

// Unicode text rules shared by the validators: White_Space trimming, full
// lower-casing, character counts and character classes, all on UTF-8 text and
// all backed by ICU so that non-ASCII input is judged the way users expect.
// Ill-formed UTF-8 never crashes these functions: each bad byte counts as one
// character that is neither white space, a letter, a digit nor a control.

#include <cstddef>
#include <string>
#include <string_view>

namespace vantrell::core::text {

// The text without Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// Full Unicode lower-casing (language-neutral; one character may become
// several, as "İ" does).
std::string to_lower_full(std::string_view text);

// The number of characters (Unicode scalar values) of the text.
std::size_t count_chars(std::string_view text);

// True when every character is a letter (the Alphabetic property, which also
// covers the vowel signs of scripts such as Thai or Devanagari) or a number
// (general category N), or one of the ASCII characters in `extra`.
bool only_letters_digits_or(std::string_view text, std::string_view extra);

// True when the text holds a control character: U+0000 to U+001F or U+007F to
// U+009F.
bool has_control_char(std::string_view text);

// 0-9, A-Z or a-z.
constexpr bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Not empty and only 0-9.
constexpr bool all_ascii_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// ASCII case-insensitive equality; other bytes compare exactly.
bool equals_ignore_ascii_case(std::string_view a, std::string_view b);

// The text with A-Z turned into a-z; other bytes unchanged.
std::string to_ascii_lower(std::string_view text);

}  // namespace vantrell::core::text
