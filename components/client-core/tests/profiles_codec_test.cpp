// profiles.json: the written form of the index, the built-in rule that
// settles entries without a `builtin` value, and the texts of every refusal.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/config/profiles.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using namespace test_support;

TEST(ProfilesJson, IndexWrittenExactly) {
  std::vector<Profile> profiles{
      Profile{"5b2f0c1e-8d4a-4c3b-9e7f-1a2b3c4d5e6f", "默认直连", "default.yaml", 0, std::nullopt,
              true},
      Profile{"6c3a1d2f-9e5b-4d4c-8f8a-2b3c4d5e6f7a", "Airport \"A\"",
              "https://sub.example/path?token=x", 1767225600, "1.5 GB / 100 GB", false},
  };
  const std::string expected =
      "[\n"
      "  {\n"
      "    \"id\": \"5b2f0c1e-8d4a-4c3b-9e7f-1a2b3c4d5e6f\",\n"
      "    \"name\": \"默认直连\",\n"
      "    \"source\": \"default.yaml\",\n"
      "    \"updated\": 0,\n"
      "    \"usage\": null,\n"
      "    \"builtin\": true\n"
      "  },\n"
      "  {\n"
      "    \"id\": \"6c3a1d2f-9e5b-4d4c-8f8a-2b3c4d5e6f7a\",\n"
      "    \"name\": \"Airport \\\"A\\\"\",\n"
      "    \"source\": \"https://sub.example/path?token=x\",\n"
      "    \"updated\": 1767225600,\n"
      "    \"usage\": \"1.5 GB / 100 GB\",\n"
      "    \"builtin\": false\n"
      "  }\n"
      "]";
  EXPECT_EQ(write_profiles_json(profiles), expected);
  EXPECT_EQ(read_profiles_json(expected).value(), profiles);
  EXPECT_EQ(write_profiles_json({}), "[]");
  EXPECT_EQ(read_profiles_json("[]").value(), std::vector<Profile>{});
}

struct BuiltinCase {
  std::string name;
  std::string entry;  // one profiles.json element
  bool builtin;
};

class BuiltinRule : public ::testing::TestWithParam<BuiltinCase> {};

TEST_P(BuiltinRule, SettlesTheEntry) {
  const std::string text = "[" + GetParam().entry + "]";
  auto from_text = read_profiles_json(text);
  ASSERT_TRUE(from_text) << from_text.error().text();
  ASSERT_EQ(from_text->size(), 1u);
  EXPECT_EQ(from_text->front().builtin, GetParam().builtin);

  // The in-memory path applies the same rule.
  auto value = parse_json_value(GetParam().entry);
  ASSERT_TRUE(value);
  auto from_value = read_profile_value(std::move(*value));
  ASSERT_TRUE(from_value) << from_value.error().text();
  EXPECT_EQ(*from_value, from_text->front());

  // Written back, the entry always carries the boolean.
  const std::string written = write_profiles_json(*from_text);
  EXPECT_NE(written.find(GetParam().builtin ? "\"builtin\": true" : "\"builtin\": false"),
            std::string::npos);
}

std::string entry(std::string_view name, std::string_view source, std::string_view builtin_member) {
  std::string out = R"({"id": "5b2f0c1e-8d4a-4c3b-9e7f-1a2b3c4d5e6f", "name": ")";
  out += name;
  out += R"(", "source": ")";
  out += source;
  out += R"(", "updated": 0)";
  out += builtin_member;
  out += "}";
  return out;
}

INSTANTIATE_TEST_SUITE_P(
    Table, BuiltinRule,
    ::testing::Values(
        BuiltinCase{"LocalDefaultFile",
                    entry("默认直连", "/opt/vantrell/resources/default.yaml", ""), true},
        BuiltinCase{"BareFileName", entry("默认直连", "default.yaml", ""), true},
        BuiltinCase{"NullCountsAsMissing",
                    entry("默认直连", "/usr/share/vantrell/default.yaml", R"(, "builtin": null)"),
                    true},
        BuiltinCase{"StoredFalseKept",
                    entry("默认直连", "/usr/share/vantrell/default.yaml", R"(, "builtin": false)"),
                    false},
        BuiltinCase{"StoredTrueKept",
                    entry("Work", "https://sub.example/x.yaml", R"(, "builtin": true)"), true},
        BuiltinCase{"WebAddressIsNeverBuiltin",
                    entry("默认直连", "https://sub.example/default.yaml", ""), false},
        BuiltinCase{"PlainHttpWithSpaceInPath",
                    entry("默认直连", "http://sub.example/my files/default.yaml", ""), false},
        BuiltinCase{"SchemeInCapitals", entry("默认直连", "HTTPS://sub.example/default.yaml", ""),
                    false},
        BuiltinCase{"OtherSchemeIsNoWebAddress",
                    entry("默认直连", "file:///opt/vantrell/default.yaml", ""), true},
        BuiltinCase{"NameDiffersByABlank",
                    entry("默认直连 ", "/opt/vantrell/resources/default.yaml", ""), false},
        BuiltinCase{"OtherFileName", entry("默认直连", "/opt/vantrell/resources/default.yml", ""),
                    false},
        BuiltinCase{"EmptySource", entry("默认直连", "", ""), false},
        BuiltinCase{"TrailingSeparator", entry("默认直连", "/opt/default.yaml/", ""), true}),
    CaseName{});

TEST(ProfilesJson, UsageAndArrayForms) {
  auto entries = read_profiles_json(
      R"([{"id": "a", "name": "n", "source": "s", "updated": 18446744073709551615, "usage": null},)"
      R"( {"id": "b", "name": "n", "source": "s", "updated": 1, "note": [1, {"x": 2}]},)"
      R"( ["c", "n", "s", 2, null], ["d", "默认直连", "default.yaml", 3, "u", null]])");
  ASSERT_TRUE(entries) << entries.error().text();
  ASSERT_EQ(entries->size(), 4u);
  EXPECT_EQ((*entries)[0].updated, 18446744073709551615u);
  EXPECT_FALSE((*entries)[0].usage);
  EXPECT_FALSE((*entries)[1].usage);
  EXPECT_EQ((*entries)[2], (Profile{"c", "n", "s", 2, std::nullopt, false}));
  EXPECT_EQ((*entries)[3], (Profile{"d", "默认直连", "default.yaml", 3, "u", true}));
}

struct RefusalCase {
  std::string name;
  std::string text;
  std::string error;
};

class ProfilesRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ProfilesRefusal, GivesTheExactText) {
  auto r = read_profiles_json(GetParam().text);
  ASSERT_FALSE(r) << "accepted: " << GetParam().text;
  EXPECT_EQ(r.error().text(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ProfilesRefusal,
    ::testing::Values(
        RefusalCase{"Empty", "", "EOF while parsing a value at line 1 column 0"},
        RefusalCase{"NotAnArray", "{}",
                    "invalid type: map, expected a sequence at line 1 column 1"},
        RefusalCase{"EntryNotARecord", "[1]",
                    "invalid type: integer `1`, expected struct Record at line 1 column 3"},
        RefusalCase{"MissingId", R"([{"name": "n", "source": "s", "updated": 0}])",
                    "missing field `id` at line 1 column 43"},
        RefusalCase{"MissingUpdated", "[\n  {\"id\": \"a\", \"name\": \"n\", \"source\": \"s\"}\n]",
                    "missing field `updated` at line 2 column 41"},
        RefusalCase{"UpdatedNegative",
                    R"([{"id": "a", "name": "n", "source": "s", "updated": -1}])",
                    "invalid value: integer `-1`, expected u64 at line 1 column 55"},
        RefusalCase{"UpdatedFraction",
                    R"([{"id": "a", "name": "n", "source": "s", "updated": 1.5}])",
                    "invalid type: floating point `1.5`, expected u64 at line 1 column 56"},
        RefusalCase{"UpdatedAsString",
                    R"([{"id": "a", "name": "n", "source": "s", "updated": "1"}])",
                    "invalid type: string \"1\", expected u64 at line 1 column 56"},
        RefusalCase{"BuiltinAsString",
                    R"([{"id": "a", "name": "n", "source": "s", "updated": 0, "builtin": "true"}])",
                    "invalid type: string \"true\", expected a boolean at line 1 column 73"},
        RefusalCase{"UsageAsNumber",
                    R"([{"id": "a", "name": "n", "source": "s", "updated": 0, "usage": 5}])",
                    "invalid type: integer `5`, expected a string at line 1 column 66"},
        RefusalCase{"DuplicateKey",
                    R"([{"id": "a", "id": "a", "name": "n", "source": "s", "updated": 0}])",
                    "duplicate field `id` at line 1 column 18"},
        RefusalCase{"ArrayOfFour", R"([["a", "b", "c", 0]])",
                    "invalid length 4, expected struct Record with 6 elements at line 1 column 19"},
        RefusalCase{"ArrayOfSeven", R"([["a", "b", "c", 0, null, false, 1]])",
                    "trailing characters at line 1 column 34"},
        RefusalCase{"TrailingComma", R"([{"id": "a", "name": "n", "source": "s", "updated": 0},])",
                    "trailing comma at line 1 column 56"},
        RefusalCase{"TrailingText", R"([] [])", "trailing characters at line 1 column 4"}),
    CaseName{});

TEST(ProfilesJson, ValueRefusalsHaveNoPosition) {
  auto value = parse_json_value(R"({"id": "a", "name": "n", "source": "s", "updated": -1})");
  ASSERT_TRUE(value);
  EXPECT_EQ(read_profile_value(std::move(*value)).error().text(),
            "invalid value: integer `-1`, expected u64");
  auto array = parse_json_value(R"(["a", "b", "c", 0])");
  ASSERT_TRUE(array);
  EXPECT_EQ(read_profile_value(std::move(*array)).error().text(),
            "invalid length 4, expected struct Record with 6 elements");
}

}  // namespace
}  // namespace vantrell::core
