#include "client-core/codec/codec_error.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>

namespace vantrell::core {

std::string CodecError::text() const {
  if (line == 0) return message;
  return fmt::format("{} at line {} column {}", message, line, column);
}

Error codec_failure(const CodecError& error) {
  return Error(error.text()).with_payload(error);
}

namespace codec {

std::string float_description(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // The shortest digits that read back exactly, then laid out in plain
  // decimal notation: 1e20 is "100000000000000000000.0", 1e-7 "0.0000001".
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, result.ptr - buffer);
  std::string out;
  std::size_t pos = 0;
  if (sci[0] == '-') {
    out += '-';
    pos = 1;
  }
  std::size_t e = sci.find('e');
  std::string digits;
  for (std::size_t i = pos; i < e; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  int exponent = 0;
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  // digits d0 d1 d2 ... stand for d0.d1d2... x 10^exponent
  int point = exponent + 1;  // digits before the decimal point
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else if (static_cast<std::size_t>(point) >= digits.size()) {
    out += digits;
    out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    out += ".0";
  } else {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  }
  return out;
}

namespace {

void append_escaped(std::string& out, std::string_view s) {
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
}

}  // namespace

std::string Unexpected::describe() const {
  switch (kind) {
    case Kind::boolean: return boolean_value ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer: return fmt::format("integer `{}`", unsigned_value);
    case Kind::signed_integer: return fmt::format("integer `{}`", signed_value);
    case Kind::floating: return fmt::format("floating point `{}`", float_description(float_value));
    case Kind::string: {
      std::string out = "string \"";
      append_escaped(out, string_value);
      out += '"';
      return out;
    }
    case Kind::null: return "null";
    case Kind::unit_variant: return "unit variant";
    case Kind::newtype_variant: return "newtype variant";
    case Kind::struct_variant: return "struct variant";
    case Kind::sequence: return "sequence";
    case Kind::map: return "map";
  }
  return "value";
}

void throw_error(std::string message) { throw CodecError{std::move(message)}; }

CodecError invalid_type(const Unexpected& met, std::string_view expecting) {
  return CodecError{fmt::format("invalid type: {}, expected {}", met.describe(), expecting)};
}

void throw_invalid_type(const Unexpected& met, std::string_view expecting) {
  throw invalid_type(met, expecting);
}

void throw_invalid_value(const Unexpected& met, std::string_view expecting) {
  throw_error(fmt::format("invalid value: {}, expected {}", met.describe(), expecting));
}

void throw_invalid_length(std::size_t length, std::string_view expecting) {
  throw_error(fmt::format("invalid length {}, expected {}", length, expecting));
}

void throw_missing_field(std::string_view key) {
  throw_error(fmt::format("missing field `{}`", key));
}

void throw_duplicate_field(std::string_view key) {
  throw_error(fmt::format("duplicate field `{}`", key));
}

std::string expected_list(const std::vector<std::string_view>& names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

void throw_unknown_variant(std::string_view text, const std::vector<std::string_view>& names) {
  if (names.empty()) throw_error(fmt::format("unknown variant `{}`, there are no variants", text));
  throw_error(fmt::format("unknown variant `{}`, expected {}", text, expected_list(names)));
}

void throw_unknown_field(std::string_view text, const std::vector<std::string_view>& names) {
  if (names.empty()) throw_error(fmt::format("unknown field `{}`, there are no fields", text));
  throw_error(fmt::format("unknown field `{}`, expected {}", text, expected_list(names)));
}

}  // namespace codec
}  // namespace vantrell::core
