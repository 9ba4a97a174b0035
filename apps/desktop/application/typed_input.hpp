#pragma once

// What the controller does with text the user types into inputs it checks
// itself (ports, schedule intervals, window sizes, rule positions): one
// reading of a number text for all of them, and the host call that moves the
// keyboard focus to an input.

#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/application/events.hpp"

namespace vantrell::desktop {

// The text without its surrounding white space.
std::string trimmed(std::string_view text);

// Surrounding white space removed, the rest an unsigned decimal integer with
// an optional leading "+" and nothing else, no larger than `max`. Empty text,
// a lone sign, a "-", any other character (full-width digits and inner
// spaces included) or a larger value give none.
std::optional<std::uint64_t> read_number_text(std::string_view text, std::uint64_t max);

template <std::unsigned_integral T>
std::optional<T> read_number_text_as(std::string_view text) {
  const auto value = read_number_text(text, std::numeric_limits<T>::max());
  if (!value) return std::nullopt;
  return static_cast<T>(*value);
}

// Asks the UI window to focus the element with this id.
Task focus_element(std::string element);

// The bytes as UTF-8 text: every byte that does not start a well-formed
// sequence becomes U+FFFD.
std::string lossy_text(std::string_view bytes);

}  // namespace vantrell::desktop
