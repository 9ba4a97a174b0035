#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/error/error.hpp"

namespace vantrell::core {

// The error of a failed JSON read or write. `line` and `column` are 0 when the
// error has no position (errors found while reading an in-memory value).
struct CodecError {
  std::string message;
  std::size_t line = 0;
  std::size_t column = 0;
  // A failure of the byte source the text came from (not of the text itself):
  // its message is the source's own and never gets a position.
  bool input_failure = false;

  bool has_position() const { return line != 0; }
  // The message, followed by " at line L column C" when there is a position.
  std::string text() const;

  friend bool operator==(const CodecError&, const CodecError&) = default;
};

// The failure as the program's general error: its text, with the CodecError
// kept as the payload for callers that look at the position.
Error codec_failure(const CodecError& error);

namespace codec {

// What a reader met where it expected something else; rendered as the DESC part
// of "invalid type: DESC, expected ...".
struct Unexpected {
  enum class Kind : std::uint8_t {
    boolean,
    unsigned_integer,
    signed_integer,
    floating,
    string,
    null,
    unit_variant,
    newtype_variant,
    struct_variant,
    sequence,
    map,
  };
  Kind kind = Kind::null;
  bool boolean_value = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string_view string_value = {};

  static Unexpected of_bool(bool b) { return {.kind = Kind::boolean, .boolean_value = b}; }
  static Unexpected of_unsigned(std::uint64_t v) {
    return {.kind = Kind::unsigned_integer, .unsigned_value = v};
  }
  static Unexpected of_signed(std::int64_t v) {
    return {.kind = Kind::signed_integer, .signed_value = v};
  }
  static Unexpected of_float(double v) { return {.kind = Kind::floating, .float_value = v}; }
  static Unexpected of_string(std::string_view s) {
    return {.kind = Kind::string, .string_value = s};
  }
  static Unexpected of(Kind k) { return {.kind = k}; }

  std::string describe() const;
};

// The shortest text that reads back as `value`, in plain decimal notation,
// with ".0" added to whole numbers ("1.0", "0.1", "-0.0").
std::string float_description(double value);

// Errors without a position; the text reader adds one where it applies.
CodecError invalid_type(const Unexpected& met, std::string_view expecting);

[[noreturn]] void throw_error(std::string message);
[[noreturn]] void throw_invalid_type(const Unexpected& met, std::string_view expecting);
[[noreturn]] void throw_invalid_value(const Unexpected& met, std::string_view expecting);
[[noreturn]] void throw_invalid_length(std::size_t length, std::string_view expecting);
[[noreturn]] void throw_missing_field(std::string_view key);
[[noreturn]] void throw_duplicate_field(std::string_view key);
[[noreturn]] void throw_unknown_variant(std::string_view text,
                                        const std::vector<std::string_view>& names);
[[noreturn]] void throw_unknown_field(std::string_view text,
                                      const std::vector<std::string_view>& names);

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_list(const std::vector<std::string_view>& names);

}  // namespace codec
}  // namespace vantrell::core
