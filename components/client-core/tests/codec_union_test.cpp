// The union forms of the record codec (externally, internally and adjacently
// tagged, untagged), the in-memory value path and the buffered-member path.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "codec_test_records.hpp"

namespace codec_union_cases {

using namespace codec_test;
using vantrell::core::decode_json;
using vantrell::core::decode_json_value;
using vantrell::core::encode_json;
using vantrell::core::parse_json_value;

template <class T>
T must_read(std::string_view input) {
  auto r = decode_json<T>(input);
  EXPECT_TRUE(r) << input << ": " << (r ? "" : r.error().text());
  return r ? *r : T{};
}

class UnionRead : public testing::TestWithParam<ReadCase> {};

TEST_P(UnionRead, GivesTheExactResult) {
  const auto& c = GetParam();
  EXPECT_EQ(c.read(c.input), c.expected) << "input: " << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    External, UnionRead,
    testing::Values(
        ReadCase{"unit_spelling", R"("none")", read_text<Item>, "ok"},
        ReadCase{"unit_object", R"({"none":null})", read_text<Item>, "ok"},
        ReadCase{"newtype", R"({"Text":"x"})", read_text<Item>, "ok"},
        ReadCase{"newtype_wrong_kind", R"({"Number":"x"})", read_text<Item>,
                 "invalid type: string \"x\", expected u32 at line 1 column 14"},
        ReadCase{"record_object", R"({"Point":{"x":1,"y":2}})", read_text<Item>, "ok"},
        ReadCase{"record_array", R"({"Point":[1,2]})", read_text<Item>, "ok"},
        ReadCase{"record_short_array", R"({"Point":[1]})", read_text<Item>,
                 "invalid length 1, expected struct variant Item::Point with 2 elements at line 1 "
                 "column 12"},
        ReadCase{"record_not_object", R"({"Point":5})", read_text<Item>,
                 "invalid type: integer `5`, expected struct variant at line 1 column 11"},
        ReadCase{"bare_newtype", R"("Text")", read_text<Item>,
                 "invalid type: unit variant, expected newtype variant"},
        ReadCase{"bare_record", R"("Point")", read_text<Item>,
                 "invalid type: unit variant, expected struct variant"},
        ReadCase{"unknown", R"({"Nope":1})", read_text<Item>,
                 "unknown variant `Nope`, expected one of `none`, `Text`, `Number`, `Point` at "
                 "line 1 column 8"},
        ReadCase{"value_number", "1", read_value<Item>,
                 "invalid type: integer `1`, expected string or map"},
        ReadCase{"value_two_members", R"({"none":null,"Text":"x"})", read_value<Item>,
                 "invalid value: map, expected map with a single key"},
        ReadCase{"value_unit_with_content", R"({"none":1})", read_value<Item>,
                 "invalid type: integer `1`, expected unit"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Internal, UnionRead,
    testing::Values(
        ReadCase{"tag_missing", R"({"rule":"x"})", read_text<Change>,
                 "missing field `action` at line 1 column 12"},
        ReadCase{"tag_twice", R"({"action":"add","action":"add"})", read_text<Change>,
                 "duplicate field `action` at line 1 column 25"},
        ReadCase{"tag_unknown", R"({"action":"bogus"})", read_text<Change>,
                 "unknown variant `bogus`, expected one of `add`, `remove`, `clear` at line 1 "
                 "column 18"},
        ReadCase{"tag_number_in_text", R"({"action":1})", read_text<Change>,
                 "invalid type: integer `1`, expected variant identifier at line 1 column 12"},
        ReadCase{"unit_with_members", R"({"action":"clear","x":1})", read_text<Change>, "ok"},
        ReadCase{"unit_array_with_element", R"(["clear",1])", read_text<Change>,
                 "invalid length 1, expected 0 elements in sequence"},
        ReadCase{"empty_array", "[]", read_text<Change>,
                 "missing field `action` at line 1 column 2"},
        ReadCase{"not_object", R"("add")", read_text<Change>,
                 "invalid type: string \"add\", expected internally tagged enum Change at line 1 "
                 "column 5"},
        ReadCase{"record_tag_anywhere", R"({"rule":"r","at":1,"action":"add"})", read_text<Change>,
                 "ok"},
        ReadCase{"record_field_twice", R"({"command":"delay","group":"g","timeout":5,"group":"h"})",
                 read_text<Command>, "duplicate field `group`"},
        ReadCase{"record_missing_field", R"({"command":"close"})", read_text<Command>,
                 "missing field `id`"},
        ReadCase{"record_array_form", R"(["delay","g",5])", read_text<Command>, "ok"},
        ReadCase{"record_array_surplus", R"(["delay","g",5,6])", read_text<Command>,
                 "invalid length 3, expected 2 elements in sequence"},
        ReadCase{"record_array_short", R"(["close"])", read_text<Command>,
                 "invalid length 0, expected struct variant Command::Close with 1 element"},
        ReadCase{"nested_tag_by_number",
                 R"({"command":"apply","change":{"action":0,"rule":"r","at":2},"now":true})",
                 read_text<Command>, "ok"},
        ReadCase{"nested_tag_number_too_large",
                 R"({"command":"apply","change":{"action":5},"now":true})", read_text<Command>,
                 "invalid value: integer `5`, expected variant index 0 <= i < 3"},
        ReadCase{"nested_tag_negative", R"({"command":"apply","change":{"action":-1},"now":true})",
                 read_text<Command>, "invalid type: integer `-1`, expected variant identifier"},
        ReadCase{"field_union_last_member", R"({"n":1,"command":{"command":"close"}})",
                 read_text<Holder>, "missing field `id` at line 1 column 37"},
        ReadCase{"field_union_not_last", R"({"command":{"command":"close"},"n":1})",
                 read_text<Holder>, "missing field `id` at line 1 column 31"},
        ReadCase{"value_path", R"({"command":"delay","group":"g","timeout":5})",
                 read_value<Command>, "ok"},
        ReadCase{"value_missing_tag", R"({"group":"g"})", read_value<Command>,
                 "missing field `command`"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Adjacent, UnionRead,
    testing::Values(
        ReadCase{"unit_tag_only", R"({"action":"open"})", read_text<Action>, "ok"},
        ReadCase{"unit_null_content", R"({"action":"open","data":null})", read_text<Action>, "ok"},
        ReadCase{"unit_tag_object", R"({"action":{"open":null}})", read_text<Action>, "ok"},
        ReadCase{"unit_with_content", R"({"action":"open","data":{}})", read_text<Action>,
                 "invalid type: map, expected unit variant Action::OpenIt at line 1 column 26"},
        ReadCase{"tag_number", R"({"action":1})", read_text<Action>,
                 "expected value at line 1 column 11"},
        ReadCase{"content_first", R"({"data":"x","action":"poll"})", read_text<Action>, "ok"},
        ReadCase{"content_missing", R"({"action":"poll"})", read_text<Action>,
                 "missing field `data` at line 1 column 17"},
        ReadCase{"tag_missing", R"({"data":"x"})", read_text<Action>,
                 "missing field `action` at line 1 column 12"},
        ReadCase{"other_member_ignored", R"({"action":"poll","note":[1],"data":"x"})",
                 read_text<Action>, "ok"},
        ReadCase{"tag_twice", R"({"action":"poll","data":"x","action":"poll"})", read_text<Action>,
                 "duplicate field `action` at line 1 column 37"},
        ReadCase{"content_twice", R"({"action":"poll","data":"x","data":"y"})", read_text<Action>,
                 "duplicate field `data` at line 1 column 35"},
        ReadCase{"unknown_spelling", R"({"action":"nope"})", read_text<Action>,
                 "unknown variant `nope`, expected one of `open`, `poll`, `write` at line 1 "
                 "column 17"},
        ReadCase{"array_tag_only", R"(["open"])", read_text<Action>,
                 "invalid length 1, expected adjacently tagged enum Action at line 1 column 8"},
        ReadCase{"array_tag_and_null", R"(["open",null])", read_text<Action>, "ok"},
        ReadCase{"array_empty", "[]", read_text<Action>,
                 "invalid length 0, expected adjacently tagged enum Action at line 1 column 2"},
        ReadCase{"array_third_element", R"(["poll","x","y"])", read_text<Action>,
                 "trailing characters at line 1 column 13"},
        ReadCase{"not_object", "1", read_text<Action>,
                 "invalid type: integer `1`, expected adjacently tagged enum Action at line 1 "
                 "column 1"},
        ReadCase{"record_missing_field", R"({"action":"write","data":{"text":"t"}})",
                 read_text<Action>, "missing field `apply` at line 1 column 37"},
        ReadCase{"record_buffered_missing_field", R"({"data":{"text":"t"},"action":"write"})",
                 read_text<Action>, "missing field `apply` at line 1 column 38"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Untagged, UnionRead,
    testing::Values(ReadCase{"number", "80", read_text<PortEntry>, "ok"},
                    ReadCase{"record", R"({"from":1,"to":2})", read_text<PortEntry>, "ok"},
                    ReadCase{"no_variant", R"("x")", read_text<PortEntry>,
                             "data did not match any variant of untagged enum PortEntry"},
                    ReadCase{"out_of_range", "70000", read_text<PortEntry>,
                             "data did not match any variant of untagged enum PortEntry"}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    ValuePath, UnionRead,
    testing::Values(ReadCase{"array_surplus", "[1,2,3,4]", read_value<Three>,
                             "invalid length 4, expected fewer elements in array"},
                    ReadCase{"array_short", "[1]", read_value<Three>,
                             "invalid length 1, expected struct Three with 3 elements"},
                    ReadCase{"enum_number", "1", read_value<Letters>,
                             "invalid type: integer `1`, expected string or map"},
                    ReadCase{"enum_two_members", R"({"dark":null,"light":null})", read_value<Shade>,
                             "invalid value: map, expected map with a single key"},
                    ReadCase{"enum_empty_object", "{}", read_value<Shade>,
                             "invalid value: map, expected map with a single key"},
                    ReadCase{"missing_field", "{}", read_value<IdRecord>, "missing field `id`"},
                    ReadCase{"wrong_kind", R"({"id":1})", read_value<IdRecord>,
                             "invalid type: integer `1`, expected a string"},
                    ReadCase{"record_kind", "true", read_value<Three>,
                             "invalid type: boolean `true`, expected struct Three"},
                    ReadCase{"float_for_integer", R"({"u8":1.5})", read_value<Numbers>,
                             "invalid type: floating point `1.5`, expected u8"}),
    case_name);

TEST(UnionValues, ReadTheRightVariant) {
  EXPECT_EQ(must_read<Item>(R"({"Text":"x"})"), Item(TextValue{"x"}));
  EXPECT_EQ(must_read<Item>(R"({"Point":[1,2]})"), Item(Point{1, 2}));
  EXPECT_EQ(must_read<Change>(R"({"rule":"r","at":3,"action":"add"})"), Change(Add{"r", 3}));
  EXPECT_EQ(must_read<Command>(
                R"({"command":"apply","change":{"action":0,"rule":"r","at":2},"now":true})"),
            Command(Apply{Add{"r", 2}, true}));
  EXPECT_EQ(must_read<Action>(R"({"data":"x","action":"poll"})"), Action(Poll{"x"}));
  EXPECT_EQ(must_read<Action>(R"({"action":{"open":null}})"), Action(OpenIt{}));
  EXPECT_EQ(must_read<PortEntry>("80"), PortEntry(PortNumber{80}));
  EXPECT_EQ(must_read<PortEntry>(R"({"from":1,"to":2})"), PortEntry(PortRange{1, 2}));
}

struct WriteCase {
  std::string name;
  std::function<std::string()> write;
  std::string expected;
};

class UnionWrite : public testing::TestWithParam<WriteCase> {};

TEST_P(UnionWrite, WritesTheFormAndReadsBack) {
  EXPECT_EQ(GetParam().write(), GetParam().expected);
}

// Writes `v` compactly, reads it back and checks that the same value returns.
template <class T>
std::function<std::string()> round_trip(T v) {
  return [v] {
    std::string text = compact(v);
    auto back = decode_json<T>(text);
    if (!back) return "read back failed: " + back.error().text();
    if (!(*back == v)) return "read back differs: " + text;
    return text;
  };
}

INSTANTIATE_TEST_SUITE_P(
    Forms, UnionWrite,
    testing::Values(
        WriteCase{"external_unit", round_trip(Item(Nothing{})), R"("none")"},
        WriteCase{"external_newtype", round_trip(Item(TextValue{"x"})), R"({"Text":"x"})"},
        WriteCase{"external_number", round_trip(Item(NumberValue{5})), R"({"Number":5})"},
        WriteCase{"external_record", round_trip(Item(Point{1, 2})), R"({"Point":{"x":1,"y":2}})"},
        WriteCase{"internal_record", round_trip(Change(Add{"r", 1})),
                  R"({"action":"add","rule":"r","at":1})"},
        WriteCase{"internal_unit", round_trip(Change(Clear{})), R"({"action":"clear"})"},
        WriteCase{"internal_nested", round_trip(Command(Apply{Remove{"i"}, false})),
                  R"({"command":"apply","change":{"action":"remove","id":"i"},"now":false})"},
        WriteCase{"adjacent_unit", round_trip(Action(OpenIt{})), R"({"action":"open"})"},
        WriteCase{"adjacent_newtype", round_trip(Action(Poll{"x"})),
                  R"({"action":"poll","data":"x"})"},
        WriteCase{"adjacent_record", round_trip(Action(WriteIt{"t", true})),
                  R"({"action":"write","data":{"text":"t","apply":true}})"},
        WriteCase{"untagged_value", round_trip(PortEntry(PortNumber{80})), "80"},
        WriteCase{"untagged_record", round_trip(PortEntry(PortRange{1, 2})),
                  R"({"from":1,"to":2})"},
        WriteCase{"enumeration", round_trip(Shade::light), R"("light")"}),
    [](const testing::TestParamInfo<WriteCase>& info) { return info.param.name; });

}  // namespace codec_union_cases
