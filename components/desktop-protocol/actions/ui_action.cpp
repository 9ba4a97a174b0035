#include "desktop-protocol/actions/ui_action.hpp"

#include <limits>

namespace vantrell::protocol {

namespace {

// Digits only, at least one; the magnitude in 64 bits or none on overflow.
std::optional<std::uint64_t> parse_digits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::optional<UiAction> ui_action_from_name(std::string_view name) {
  for (const auto& info : kUiActionTable) {
    if (info.name == name) return info.code;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits(text);
}

std::optional<std::int64_t> parse_signed(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  const auto magnitude = parse_digits(text);
  if (!magnitude) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    if (*magnitude > kMax + 1) return std::nullopt;
    if (*magnitude == kMax + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(*magnitude);
  }
  if (*magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(*magnitude);
}

bool get(Decoder& d, UiAction& out) {
  std::uint32_t index = 0;
  if (!get(d, index)) return false;
  const auto code = ui_action_from_code(index);
  if (!code) return d.fail(ProtocolErrorKind::invalid_value);
  out = *code;
  return true;
}

}  // namespace vantrell::protocol
