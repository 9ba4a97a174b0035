#pragma once

// How scalars become typed values, and which strings must be quoted so that
// no YAML reader takes them for something else.
//
// The reader follows the YAML 1.2 core schema: null is "", "~", "null",
// "Null", "NULL"; booleans are true and false in three spellings; integers
// are decimal (no leading zeros), 0x hexadecimal, 0o octal or 0b binary, with
// an optional sign; floats are decimal with a fraction or exponent, or
// .inf/.nan in their three spellings. A decimal integer beyond 64 bits reads
// as a float; "0123" stays a string. Only plain scalars are resolved; quoted
// and block scalars are strings unless a tag says otherwise.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core::yaml {

inline constexpr std::string_view kCoreTagPrefix = "tag:yaml.org,2002:";

std::optional<bool> parse_bool(std::string_view text);
bool is_null_text(std::string_view text);
// An integer value (unsigned when non-negative), or none.
std::optional<YamlValue> parse_integer(std::string_view text);
std::optional<double> parse_float(std::string_view text);

// The value of an untagged plain scalar.
YamlValue resolve_plain(std::string_view text);

// The value of a scalar with its tag ("" when none) and style; an error text
// when a core tag does not fit the text ("!!int" on "abc").
std::expected<YamlValue, std::string> resolve_scalar(std::string_view text, std::string_view tag,
                                                     YamlScalarStyle style);

// How a tag on a sequence or mapping is taken.
enum class CollectionTag { none, keep, invalid };
CollectionTag classify_collection_tag(std::string_view tag, bool is_mapping);

// "!!int" for "tag:yaml.org,2002:int"; other tags unchanged.
std::string short_tag(std::string_view tag);

// True when `text` written plain would not read back as this string with
// this reader.
bool plain_reads_as_other(std::string_view text);

// True when `text` written plain could read as a null, boolean, number,
// timestamp or merge key with a YAML 1.1 or 1.2 reader (the core's among
// them), so that a string made in code must be quoted.
bool plain_may_read_as_other(std::string_view text);

// The float as the writer writes it: ".inf", "-.inf", ".nan", or decimal
// digits with a fraction ("1.0", "0.1") or a mantissa with a fraction and a
// signed exponent ("1.0e+20").
std::string format_float(double value);

}  // namespace vantrell::core::yaml
