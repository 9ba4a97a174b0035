#include "client-core/yaml/yaml_scalar.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace vantrell::core::yaml {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

bool all_digits(std::string_view s) {
  for (char c : s) {
    if (!is_digit(c)) return false;
  }
  return true;
}

bool is_sign(char c) {
  return c == '+' || c == '-';
}

bool one_of(std::string_view text, std::initializer_list<std::string_view> words) {
  for (auto w : words) {
    if (text == w) return true;
  }
  return false;
}

// "1", "1.", "1.5", ".5", each with an optional exponent "e7", "E-7", "e+7".
bool is_decimal_float_syntax(std::string_view s) {
  std::size_t i = 0;
  std::size_t int_digits = 0;
  while (i < s.size() && is_digit(s[i]))
    ++i, ++int_digits;
  std::size_t frac_digits = 0;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && is_digit(s[i]))
      ++i, ++frac_digits;
  }
  if (int_digits == 0 && frac_digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && is_sign(s[i])) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && is_digit(s[i]))
      ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

// For a decimal float text whose value is out of the double range: true when
// it is too small (it reads as zero), false when it is too large.
bool underflows(std::string_view s) {
  std::size_t e = s.find_first_of("eE");
  std::string_view mantissa = s.substr(0, e);
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = s.substr(e + 1);
    bool negative = !digits.empty() && digits[0] == '-';
    if (!digits.empty() && is_sign(digits[0])) digits.remove_prefix(1);
    for (char c : digits) {
      exponent = exponent * 10 + (c - '0');
      if (exponent > 1'000'000'000) break;
    }
    if (negative) exponent = -exponent;
  }
  std::size_t point = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, point);
  std::size_t first = whole.find_first_not_of('0');
  long long magnitude = 0;
  if (first != std::string_view::npos) {
    magnitude = static_cast<long long>(whole.size() - first) - 1;
  } else if (point != std::string_view::npos) {
    std::string_view fraction = mantissa.substr(point + 1);
    std::size_t nz = fraction.find_first_not_of('0');
    if (nz == std::string_view::npos) return true;
    magnitude = -static_cast<long long>(nz) - 1;
  } else {
    return true;
  }
  return magnitude + exponent < 0;
}

std::optional<std::uint64_t> parse_magnitude(std::string_view digits, int radix) {
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    int v = -1;
    if (c >= '0' && c <= '9')
      v = c - '0';
    else if (c >= 'a' && c <= 'f')
      v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
      v = c - 'A' + 10;
    if (v < 0 || v >= radix) return std::nullopt;
  }
  std::uint64_t value = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value, radix);
  if (result.ec != std::errc() || result.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<bool> parse_bool(std::string_view text) {
  if (one_of(text, {"true", "True", "TRUE"})) return true;
  if (one_of(text, {"false", "False", "FALSE"})) return false;
  return std::nullopt;
}

bool is_null_text(std::string_view text) {
  return one_of(text, {"", "~", "null", "Null", "NULL"});
}

std::optional<YamlValue> parse_integer(std::string_view text) {
  std::string_view rest = text;
  bool negative = false;
  if (!rest.empty() && is_sign(rest[0])) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  int radix = 10;
  if (rest.starts_with("0x")) {
    radix = 16;
  } else if (rest.starts_with("0o")) {
    radix = 8;
  } else if (rest.starts_with("0b")) {
    radix = 2;
  }
  if (radix != 10) {
    rest.remove_prefix(2);
  } else if (rest.size() > 1 && rest[0] == '0' && all_digits(rest)) {
    // Leading zeros make a string, not an octal or decimal number.
    return std::nullopt;
  }
  auto magnitude = parse_magnitude(rest, radix);
  if (!magnitude) return std::nullopt;
  if (!negative || *magnitude == 0) return YamlValue(*magnitude);
  constexpr auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  if (*magnitude > limit) return std::nullopt;
  if (*magnitude == limit) return YamlValue(std::numeric_limits<std::int64_t>::min());
  return YamlValue(-static_cast<std::int64_t>(*magnitude));
}

std::optional<double> parse_float(std::string_view text) {
  std::string_view body = text;
  bool negative = false;
  if (!body.empty() && is_sign(body[0])) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (one_of(body, {".inf", ".Inf", ".INF"})) {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  if (one_of(text, {".nan", ".NaN", ".NAN"})) return std::numeric_limits<double>::quiet_NaN();
  if (!is_decimal_float_syntax(body)) return std::nullopt;
  double value = 0;
  auto result = std::from_chars(body.data(), body.data() + body.size(), value);
  if (result.ptr != body.data() + body.size()) return std::nullopt;
  if (result.ec == std::errc::result_out_of_range) {
    // Too large reads as a string (no infinity hides in decimal digits);
    // too small reads as zero.
    if (!underflows(body)) return std::nullopt;
    value = 0;
  } else if (result.ec != std::errc()) {
    return std::nullopt;
  }
  if (!std::isfinite(value)) return std::nullopt;
  return negative ? -value : value;
}

namespace {

// Every null, boolean and number of the core schema starts with one of these
// characters (the empty text is null); other texts are strings at once.
bool may_start_non_string(char c) {
  return is_digit(c) || c == '+' || c == '-' || c == '.' || c == '~' || c == 'n' || c == 'N' ||
         c == 't' || c == 'T' || c == 'f' || c == 'F';
}

}  // namespace

namespace {

// The value of a plain scalar that is not a string; none for a string.
std::optional<YamlValue> plain_non_string(std::string_view text) {
  if (!text.empty() && !may_start_non_string(text[0])) return std::nullopt;
  if (is_null_text(text)) return YamlValue();
  if (auto b = parse_bool(text)) return YamlValue(*b);
  if (auto i = parse_integer(text)) return i;
  std::string_view unsigned_text = text;
  if (!unsigned_text.empty() && is_sign(unsigned_text[0])) unsigned_text.remove_prefix(1);
  bool leading_zeros =
      unsigned_text.size() > 1 && unsigned_text[0] == '0' && all_digits(unsigned_text);
  if (!leading_zeros) {
    if (auto f = parse_float(text)) return YamlValue(*f);
  }
  return std::nullopt;
}

}  // namespace

YamlValue resolve_plain(std::string_view text) {
  if (auto other = plain_non_string(text)) return std::move(*other);
  return YamlValue(std::string(text), YamlScalarStyle::plain);
}

std::string short_tag(std::string_view tag) {
  if (tag.starts_with(kCoreTagPrefix)) {
    return "!!" + std::string(tag.substr(kCoreTagPrefix.size()));
  }
  return std::string(tag);
}

std::expected<YamlValue, std::string> resolve_scalar(std::string_view text, std::string_view tag,
                                                     YamlScalarStyle style) {
  if (tag.empty()) {
    if (style == YamlScalarStyle::plain) return resolve_plain(text);
    return YamlValue(std::string(text), style);
  }
  if (tag == "!") return YamlValue(std::string(text), style);
  auto invalid = [&] {
    return std::unexpected(fmt::format("invalid value `{}` for tag {}", text, short_tag(tag)));
  };
  if (!tag.starts_with(kCoreTagPrefix)) {
    return YamlValue(YamlTagged(std::string(tag), YamlValue(std::string(text), style)));
  }
  std::string_view name = tag.substr(kCoreTagPrefix.size());
  // A plain scalar tagged as a string is one whatever it looks like, and
  // written back it must read as one with any reader ("!!str <<" is no merge
  // key, "!!str yes" no boolean): the writer quotes it as a string made in code.
  if (name == "str") {
    return YamlValue(std::string(text),
                     style == YamlScalarStyle::plain ? YamlScalarStyle::any : style);
  }
  if (name == "null") {
    if (is_null_text(text)) return YamlValue();
    return invalid();
  }
  if (name == "bool") {
    if (auto b = parse_bool(text)) return YamlValue(*b);
    return invalid();
  }
  if (name == "int") {
    if (auto i = parse_integer(text)) return std::move(*i);
    return invalid();
  }
  if (name == "float") {
    if (auto f = parse_float(text)) return YamlValue(*f);
    if (auto i = parse_integer(text)) {
      if (auto u = i->as_u64()) return YamlValue(static_cast<double>(*u));
      return YamlValue(static_cast<double>(*i->as_i64()));
    }
    return invalid();
  }
  if (name == "seq" || name == "map") {
    return std::unexpected(fmt::format("tag {} cannot be used on a scalar", short_tag(tag)));
  }
  return YamlValue(YamlTagged(std::string(tag), YamlValue(std::string(text), style)));
}

CollectionTag classify_collection_tag(std::string_view tag, bool is_mapping) {
  if (tag.empty() || tag == "!") return CollectionTag::none;
  if (!tag.starts_with(kCoreTagPrefix)) return CollectionTag::keep;
  std::string_view name = tag.substr(kCoreTagPrefix.size());
  if (name == (is_mapping ? "map" : "seq")) return CollectionTag::none;
  if (one_of(name, {"map", "seq", "str", "null", "bool", "int", "float"})) {
    return CollectionTag::invalid;
  }
  return CollectionTag::keep;
}

bool plain_reads_as_other(std::string_view text) {
  return plain_non_string(text).has_value();
}

namespace {

// [0-9_]*(\.[0-9_]*)?([eE][-+]?[0-9]+)? holding at least one digit: decimal
// integers and floats of both YAML versions, with 1.1's digit separators.
bool is_loose_number(std::string_view s) {
  std::size_t i = 0;
  bool digit = false;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '_'))
    digit |= is_digit(s[i++]);
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '_'))
      digit |= is_digit(s[i++]);
  }
  if (!digit) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && is_sign(s[i])) ++i;
    std::size_t start = i;
    while (i < s.size() && is_digit(s[i]))
      ++i;
    if (i == start) return false;
  }
  return i == s.size();
}

// YAML 1.1 base 60: [0-9][0-9_]*(:[0-5]?[0-9])+(\.[0-9_]*)?
bool is_sexagesimal(std::string_view s) {
  std::size_t i = 0;
  if (i >= s.size() || !is_digit(s[i])) return false;
  while (i < s.size() && (is_digit(s[i]) || s[i] == '_'))
    ++i;
  int groups = 0;
  while (i < s.size() && s[i] == ':') {
    ++i;
    std::size_t start = i;
    while (i < s.size() && is_digit(s[i]) && i - start < 2)
      ++i;
    std::size_t n = i - start;
    if (n == 0) return false;
    if (n == 2 && s[start] > '5') return false;
    ++groups;
  }
  if (groups == 0) return false;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && (is_digit(s[i]) || s[i] == '_'))
      ++i;
  }
  return i == s.size();
}

// Timestamps begin with a date: 2001-12-14, 2001-1-2 (then nothing, or the
// time after "T", "t" or blanks).
bool starts_like_timestamp(std::string_view s) {
  std::size_t i = 0;
  auto digits = [&](std::size_t min, std::size_t max) {
    std::size_t start = i;
    while (i < s.size() && is_digit(s[i]) && i - start < max)
      ++i;
    return i - start >= min;
  };
  if (!digits(4, 4) || i >= s.size() || s[i++] != '-') return false;
  if (!digits(1, 2) || i >= s.size() || s[i++] != '-') return false;
  if (!digits(1, 2)) return false;
  return i == s.size() || s[i] == 'T' || s[i] == 't' || s[i] == ' ' || s[i] == '\t';
}

bool is_hex_digit_or_separator(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '_';
}

}  // namespace

bool plain_may_read_as_other(std::string_view text) {
  if (text.empty()) return true;
  // Everything below starts with one of these characters.
  if (std::string_view("~nNtTfFyYoO<=+-.0123456789").find(text[0]) == std::string_view::npos) {
    return false;
  }
  if (one_of(text,
             {"~",   "null", "Null", "NULL", "true", "True", "TRUE", "false", "False", "FALSE",
              "yes", "Yes",  "YES",  "no",   "No",   "NO",   "on",   "On",    "ON",    "off",
              "Off", "OFF",  "y",    "Y",    "n",    "N",    "<<",   "="})) {
    return true;
  }
  if (plain_reads_as_other(text)) return true;
  std::string_view body = text;
  if (is_sign(body[0])) body.remove_prefix(1);
  if (body.empty()) return false;
  if (one_of(body, {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"})) return true;
  bool numeric_start =
      is_digit(body[0]) || (body[0] == '.' && body.size() > 1 && is_digit(body[1]));
  if (!numeric_start) return false;
  // Prefixed integers in any letter case, with separators (0x1F, 0O17, 0b1_0).
  if (body.size() > 2 && body[0] == '0' &&
      std::string_view("xXoObB").find(body[1]) != std::string_view::npos) {
    std::string_view digits = body.substr(2);
    bool all = true;
    for (char c : digits)
      all &= is_hex_digit_or_separator(c);
    if (all) return true;
  }
  if (starts_like_timestamp(body)) return true;
  return is_loose_number(body) || is_sexagesimal(body);
}

std::string format_float(double value) {
  if (std::isnan(value)) return ".nan";
  if (std::isinf(value)) return value < 0 ? "-.inf" : ".inf";
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  std::size_t e = text.find('e');
  std::string_view mantissa = text.substr(0, e);
  std::string out(mantissa);
  if (mantissa.find('.') == std::string_view::npos) out += ".0";
  if (e == std::string_view::npos) return out;
  std::string_view exponent = text.substr(e + 1);
  out += 'e';
  if (exponent.empty() || !is_sign(exponent[0])) out += '+';
  out += exponent;
  return out;
}

}  // namespace vantrell::core::yaml
