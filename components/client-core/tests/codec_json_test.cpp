// Reading and writing records through the JSON record codec: error texts and
// positions, the union forms, the writer forms and the value kinds.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "client-core/config/profiles.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/rules/profile_rules.hpp"
#include "codec_test_records.hpp"

namespace codec_json_cases {

using namespace codec_test;
using vantrell::core::decode_json;
using vantrell::core::decode_json_value;
using vantrell::core::encode_json;
using vantrell::core::encode_json_pretty;
using vantrell::core::parse_json_value;
using vantrell::core::to_json_value;

std::string parse_any(std::string_view input) {
  auto v = parse_json_value(input);
  return v ? "ok" : v.error().text();
}

// The profile index as its loader reads it.
std::string read_profile_index(std::string_view input) {
  auto r = vantrell::core::read_profiles_json(input);
  return r ? "ok" : r.error().text();
}

// "ok" and the u64 field read, or the error.
std::string read_u64(std::string_view input) {
  auto r = decode_json<Numbers>(input);
  return r ? "ok " + std::to_string(r->u64) : r.error().text();
}

// Compact text of the JSON value read, or the error.
std::string round_trip(std::string_view input) {
  auto v = parse_json_value(input);
  return v ? compact(*v) : v.error().text();
}

std::string nested_arrays(int depth) {
  return std::string(static_cast<std::size_t>(depth), '[') +
         std::string(static_cast<std::size_t>(depth), ']');
}

class TextRead : public testing::TestWithParam<ReadCase> {};

TEST_P(TextRead, GivesTheExactResult) {
  const auto& c = GetParam();
  EXPECT_EQ(c.read(c.input), c.expected) << "input: " << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Records, TextRead,
    testing::Values(
        ReadCase{"empty_input", "", read_text<IdRecord>,
                 "EOF while parsing a value at line 1 column 0"},
        ReadCase{"blank_input", " \n ", read_text<IdRecord>,
                 "EOF while parsing a value at line 2 column 1"},
        ReadCase{"missing_required", "{}", read_text<IdRecord>,
                 "missing field `id` at line 1 column 2"},
        ReadCase{"number_for_record", "1", read_text<SettingsLike>,
                 "invalid type: integer `1`, expected struct Settings at line 1 column 1"},
        ReadCase{"string_for_record", "\"x\"", read_text<SettingsLike>,
                 "invalid type: string \"x\", expected struct Settings at line 1 column 3"},
        ReadCase{"null_for_required_string", R"({"id":null})", read_text<IdRecord>,
                 "invalid type: null, expected a string at line 1 column 11"},
        ReadCase{"null_for_optional", R"({"id":"x","note":null})", read_text<IdRecord>, "ok"},
        ReadCase{"null_for_defaulted", R"({"name":"n","count":null})", read_text<Rules>,
                 "invalid type: null, expected u32 at line 1 column 25"},
        ReadCase{"multi_line_position", "{\n  \"id\": 5\n}", read_text<IdRecord>,
                 "invalid type: integer `5`, expected a string at line 3 column 0"},
        ReadCase{"trailing_characters", "{} x", read_text<Whole>,
                 "trailing characters at line 1 column 4"},
        ReadCase{"trailing_whitespace", "{} \n  \n ", read_text<Whole>, "ok"},
        ReadCase{"known_key_twice", R"({"id":"a","id":"a"})", read_text<IdRecord>,
                 "duplicate field `id` at line 1 column 15"},
        ReadCase{"optional_key_twice", R"({"id":"a","note":null,"note":null})", read_text<IdRecord>,
                 "duplicate field `note` at line 1 column 29"},
        ReadCase{"unknown_key_twice", R"({"id":"a","x":1,"x":[2]})", read_text<IdRecord>, "ok"},
        ReadCase{"unknown_key_malformed", R"({"id":"a","x":[1,}})", read_text<IdRecord>,
                 "expected value at line 1 column 18"},
        ReadCase{"unknown_key_refused", R"({"a":1,"x":2})", read_text<Strict>,
                 "unknown field `x`, expected `a` or `b` at line 1 column 11"},
        ReadCase{"no_fields_refused", R"({"x":1})", read_text<NoFields>,
                 "unknown field `x`, there are no fields at line 1 column 5"},
        ReadCase{"unknown_key_deeper_than_limit", R"({"id":"a","x":)" + nested_arrays(300) + "}",
                 read_text<IdRecord>, "ok"},
        ReadCase{"array_form", "[1,2,3]", read_text<Three>, "ok"},
        ReadCase{"array_surplus", "[1,2,3,4]", read_text<Three>,
                 "trailing characters at line 1 column 8"},
        ReadCase{"array_surplus_comma", "[1,2,3,]", read_text<Three>,
                 "trailing comma at line 1 column 8"},
        ReadCase{"array_short", "[1]", read_text<Three>,
                 "invalid length 1, expected struct Three with 3 elements at line 1 column 3"},
        ReadCase{"array_optional_still_required", R"(["a"])", read_text<IdRecord>,
                 "invalid length 1, expected struct IdRecord with 2 elements at line 1 column 5"},
        ReadCase{"array_defaults_after_required", R"(["n",null])", read_text<Rules>, "ok"},
        ReadCase{"array_whole_default", "[]", read_text<Whole>, "ok"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Enumerations, TextRead,
    testing::Values(
        ReadCase{"unknown_of_three", "\"x\"", read_text<Letters>,
                 "unknown variant `x`, expected one of `a`, `b`, `c` at line 1 column 3"},
        ReadCase{"unknown_of_two", "\"x\"", read_text<Pair>,
                 "unknown variant `x`, expected `a` or `b` at line 1 column 3"},
        ReadCase{"spelling_case_matters", "\"Dark\"", read_text<Shade>,
                 "unknown variant `Dark`, expected `dark` or `light` at line 1 column 6"},
        ReadCase{"number", "1", read_text<Letters>, "expected value at line 1 column 1"},
        ReadCase{"null", "null", read_text<Letters>, "expected value at line 1 column 1"},
        ReadCase{"object_form", R"({"dark": null})", read_text<Shade>, "ok"},
        ReadCase{"object_form_value", R"({"dark": 1})", read_text<Shade>,
                 "invalid type: integer `1`, expected unit at line 1 column 11"},
        ReadCase{"object_two_members", R"({"dark": null, "light": null})", read_text<Shade>,
                 "expected value at line 1 column 13"},
        ReadCase{"object_empty", "{}", read_text<Shade>, "expected value at line 1 column 2"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Numbers, TextRead,
    testing::Values(
        ReadCase{"u8_max", R"({"u8":255})", read_text<Numbers>, "ok"},
        ReadCase{"u8_over", R"({"u8":256})", read_text<Numbers>,
                 "invalid value: integer `256`, expected u8 at line 1 column 10"},
        ReadCase{"u16_max", R"({"u16":65535})", read_text<Numbers>, "ok"},
        ReadCase{"u16_over", R"({"u16":65536})", read_text<Numbers>,
                 "invalid value: integer `65536`, expected u16 at line 1 column 13"},
        ReadCase{"u16_negative", R"({"u16":-1})", read_text<Numbers>,
                 "invalid value: integer `-1`, expected u16 at line 1 column 10"},
        ReadCase{"u16_float", R"({"u16":1.0})", read_text<Numbers>,
                 "invalid type: floating point `1.0`, expected u16 at line 1 column 11"},
        ReadCase{"u16_string", R"({"u16":"1"})", read_text<Numbers>,
                 "invalid type: string \"1\", expected u16 at line 1 column 11"},
        ReadCase{"u32_max", R"({"u32":4294967295})", read_text<Numbers>, "ok"},
        ReadCase{"u32_over", R"({"u32":4294967296})", read_text<Numbers>,
                 "invalid value: integer `4294967296`, expected u32 at line 1 column 18"},
        ReadCase{"u64_max", R"({"u64":18446744073709551615})", read_text<Numbers>, "ok"},
        ReadCase{"u64_over_is_float", R"({"u64":18446744073709551616})", read_text<Numbers>,
                 "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 "
                 "column 28"},
        ReadCase{"usize_negative", R"({"usize":-1})", read_text<Numbers>,
                 "invalid value: integer `-1`, expected usize at line 1 column 12"},
        ReadCase{"i32_min", R"({"i32":-2147483648})", read_text<Numbers>, "ok"},
        ReadCase{"i32_under", R"({"i32":-2147483649})", read_text<Numbers>,
                 "invalid value: integer `-2147483649`, expected i32 at line 1 column 19"},
        ReadCase{"i32_over", R"({"i32":2147483648})", read_text<Numbers>,
                 "invalid value: integer `2147483648`, expected i32 at line 1 column 18"},
        ReadCase{"i64_min", R"({"i64":-9223372036854775808})", read_text<Numbers>, "ok"},
        ReadCase{"i64_max", R"({"i64":9223372036854775807})", read_text<Numbers>, "ok"},
        ReadCase{"i64_over", R"({"i64":9223372036854775808})", read_text<Numbers>,
                 "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 27"},
        ReadCase{"nonzero_zero", R"({"nonzero":0})", read_text<Numbers>,
                 "invalid value: integer `0`, expected a nonzero u32 at line 1 column 13"},
        ReadCase{"nonzero_one", R"({"nonzero":1})", read_text<Numbers>, "ok"},
        ReadCase{"f64_integer", R"({"f64":-5})", read_text<Numbers>, "ok"},
        ReadCase{"f64_bool", R"({"f64":true})", read_text<Numbers>,
                 "invalid type: boolean `true`, expected f64 at line 1 column 12"},
        ReadCase{"bool_number", R"({"name":"n","flag":1})", read_text<Rules>,
                 "invalid type: integer `1`, expected a boolean at line 1 column 21"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Syntax, TextRead,
    testing::Values(
        ReadCase{"eof_in_list", "[1,2", parse_any, "EOF while parsing a list at line 1 column 4"},
        ReadCase{"eof_in_object", R"({"a":1)", parse_any,
                 "EOF while parsing an object at line 1 column 6"},
        ReadCase{"eof_in_string", "\"abc", parse_any,
                 "EOF while parsing a string at line 1 column 4"},
        ReadCase{"missing_colon", R"({"a" 1})", parse_any, "expected `:` at line 1 column 6"},
        ReadCase{"missing_list_comma", "[1 2]", parse_any,
                 "expected `,` or `]` at line 1 column 4"},
        ReadCase{"missing_object_comma", R"({"a":1 "b":2})", parse_any,
                 "expected `,` or `}` at line 1 column 8"},
        ReadCase{"short_ident", "tru", parse_any, "EOF while parsing a value at line 1 column 3"},
        ReadCase{"misspelt_ident", "trux", parse_any, "expected ident at line 1 column 4"},
        ReadCase{"no_value", "x", parse_any, "expected value at line 1 column 1"},
        ReadCase{"key_not_string", "{1:2}", parse_any, "key must be a string at line 1 column 2"},
        ReadCase{"list_trailing_comma", "[1,]", parse_any, "trailing comma at line 1 column 4"},
        ReadCase{"object_trailing_comma", R"({"a":1,})", parse_any,
                 "trailing comma at line 1 column 8"},
        ReadCase{"leading_zero", "01", parse_any, "invalid number at line 1 column 2"},
        ReadCase{"plus_sign", "+1", parse_any, "expected value at line 1 column 1"},
        ReadCase{"lone_minus", "-", parse_any, "EOF while parsing a value at line 1 column 1"},
        ReadCase{"point_without_digit", "1.x", parse_any, "invalid number at line 1 column 3"},
        ReadCase{"exponent_overflow", "1e400", parse_any, "number out of range at line 1 column 5"},
        ReadCase{"exponent_underflow", "1e-400", parse_any, "ok"},
        ReadCase{"unknown_escape", R"("\x")", parse_any, "invalid escape at line 1 column 3"},
        ReadCase{"bad_hex_escape", R"("\u12G4")", parse_any, "invalid escape at line 1 column 7"},
        ReadCase{"lone_trailing_surrogate", R"("\udc00")", parse_any,
                 "lone leading surrogate in hex escape at line 1 column 7"},
        ReadCase{"unpaired_leading_surrogate", R"("\ud800")", parse_any,
                 "unexpected end of hex escape at line 1 column 8"},
        ReadCase{"surrogate_pair", R"("\ud83d\ude00")", parse_any, "ok"},
        ReadCase{"control_character", std::string("\"a\x01\""), parse_any,
                 "control character (\\u0000-\\u001F) found while parsing a string at line "
                 "1 column 3"},
        ReadCase{"invalid_utf8", std::string("\"\xff\""), parse_any,
                 "invalid unicode code point at line 1 column 3"},
        ReadCase{"depth_127", nested_arrays(127), parse_any, "ok"},
        ReadCase{"depth_128", nested_arrays(128), parse_any,
                 "recursion limit exceeded at line 1 column 128"}),
    case_name);

// Where an error is placed: at the byte the reader looked at, or, for an
// error found after a complete value, counting the byte that follows the
// value too (when there is one).
INSTANTIATE_TEST_SUITE_P(
    Positions, TextRead,
    testing::Values(
        ReadCase{"null_for_flags", R"({"enabled":null})", read_text<vantrell::core::RuleOverrides>,
                 "invalid type: null, expected an array of length 5 at line 1 column 16"},
        ReadCase{"unknown_variant_before_line_feed", "{\n  \"language\": \"zh-cn\"\n}",
                 read_text<vantrell::core::StoredLanguage>,
                 "unknown variant `zh-cn`, expected one of `system`, `zh-CN`, `en` at line 3 "
                 "column 0"},
        ReadCase{"value_at_end_of_input", "5", read_text<IdRecord>,
                 "invalid type: integer `5`, expected struct IdRecord at line 1 column 1"},
        ReadCase{"value_before_space", "5 ", read_text<IdRecord>,
                 "invalid type: integer `5`, expected struct IdRecord at line 1 column 2"},
        ReadCase{"duplicate_key_before_space", R"({"id":"a","id" : "b"})", read_text<IdRecord>,
                 "duplicate field `id` at line 1 column 15"},
        ReadCase{"map_for_profile_index", "{}", read_profile_index,
                 "invalid type: map, expected a sequence at line 1 column 1"},
        ReadCase{"map_for_entry_field", R"([{"id":"p"}])", read_text<vantrell::core::Profile>,
                 "invalid type: map, expected a string at line 1 column 2"},
        ReadCase{"sequence_for_map", R"({"map": [1]})", read_text<Kinds>,
                 "invalid type: sequence, expected a map at line 1 column 9"},
        ReadCase{"out_of_range_inside_list", "[1e400]", parse_any,
                 "number out of range at line 1 column 7"},
        ReadCase{"missing_field_at_brace", "{\n}\n", read_text<IdRecord>,
                 "missing field `id` at line 2 column 1"},
        ReadCase{"short_array_at_bracket", "[1, 2 ] ", read_text<Three>,
                 "invalid length 2, expected struct Three with 3 elements at line 1 column 7"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    EdgeCases, TextRead,
    testing::Values(ReadCase{"minus_zero_into_u64", R"({"u64":-0})", read_u64, "ok 0"},
                    ReadCase{"minus_zero_value", "[-0]", round_trip, "[0]"},
                    ReadCase{"minus_zero_with_fraction", "[-0.0]", round_trip, "[-0.0]"},
                    ReadCase{"skipped_list_trailing_comma", R"({"id":"a","x":[1,]})",
                             read_text<IdRecord>, "trailing comma at line 1 column 18"},
                    ReadCase{"skipped_object_trailing_comma", R"({"id":"a","x":{"a":1,}})",
                             read_text<IdRecord>, "trailing comma at line 1 column 22"},
                    ReadCase{"skipped_nested_trailing_comma", R"({"id":"a","x":[{"a":[[],]}]})",
                             read_text<IdRecord>, "trailing comma at line 1 column 25"},
                    ReadCase{"skipped_comma_before_other_bracket", R"({"id":"a","x":{"a":1,]})",
                             read_text<IdRecord>, "key must be a string at line 1 column 22"},
                    ReadCase{"skipped_invalid_utf8", std::string("{\"id\":\"a\",\"x\":\"\xff\"}"),
                             read_text<IdRecord>, "invalid unicode code point at line 1 column 18"},
                    ReadCase{"skipped_truncated_utf8",
                             std::string("{\"id\":\"a\",\"x\":[\"\xe4\xbd\\n\"]}"),
                             read_text<IdRecord>, "invalid unicode code point at line 1 column 22"},
                    ReadCase{"skipped_valid_utf8",
                             std::string("{\"id\":\"a\",\"x\":\"\xe4\xbd\xa0\"}"),
                             read_text<IdRecord>, "ok"},
                    ReadCase{"read_invalid_utf8", std::string("{\"id\":\"\xff\"}"),
                             read_text<IdRecord>, "invalid unicode code point at line 1 column 10"},
                    ReadCase{"raw_invalid_utf8", std::string("{\"raw\":[\"\xc3\"]}"),
                             read_text<Kinds>, "invalid unicode code point at line 1 column 12"}),
    case_name);

// Strings are scanned many bytes at a time: a byte that ends the plain run
// (quote, backslash, control character) and a byte of 0x80 or above are
// found at every offset, and bytes after the string never count.
TEST(Strings, EveryOffsetOfAStopOrHighByteReadsExactly) {
  for (std::size_t length = 0; length <= 40; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {
      SCOPED_TRACE(::testing::Message() << "length " << length << " at " << at);
      std::string plain(length, 'a');
      std::string before = plain.substr(0, at);
      std::string after = plain.substr(at);

      auto escaped = parse_json_value("\"" + before + "\\n" + after + "\"");
      ASSERT_TRUE(escaped);
      EXPECT_EQ(escaped->as_string(), before + "\n" + after);

      auto accented = parse_json_value("\"" + before + "\xc3\xa9" + after + "\"");
      ASSERT_TRUE(accented);
      EXPECT_EQ(accented->as_string(), before + "\xc3\xa9" + after);

      std::string column = std::to_string(at + 2);
      EXPECT_EQ(parse_any("\"" + before + "\x01" + after + "\""),
                "control character (\\u0000-\\u001F) found while parsing a string at line 1 "
                "column " +
                    column);
      std::string closing = std::to_string(length + 3);
      EXPECT_EQ(parse_any("\"" + before + "\xff" + after + "\""),
                "invalid unicode code point at line 1 column " + closing);
      // A high byte right after the closing quote belongs to no string.
      EXPECT_EQ(parse_any("[\"" + plain + "\"\xff]"),
                "expected `,` or `]` at line 1 column " + std::to_string(length + 4));
    }
  }
}

}  // namespace codec_json_cases
