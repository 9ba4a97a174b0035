#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/yaml/yaml_decode.hpp"

using namespace vantrell::core;

namespace {

enum class Behavior { domain, ipcidr, classical };

// A small override-like document: a mapping kept as YAML values, two rule
// lists, and a few typed fields; unknown keys are refused.
struct Overlay {
  YamlMapping providers;
  std::vector<std::string> prepend;
  std::vector<std::string> append;
  std::optional<std::uint16_t> port;
  Behavior behavior = Behavior::domain;
  std::map<std::string, double> weights;
  YamlValue extra;
};

struct Endpoint {
  std::string host;
  std::uint16_t port = 0;
};

}  // namespace

template <>
struct vantrell::core::codec::EnumDescription<Behavior> {
  static constexpr std::string_view name = "Behavior";
  static constexpr std::array<std::string_view, 3> spellings{"domain", "ipcidr", "classical"};
};

template <>
struct vantrell::core::codec::RecordDescription<Overlay> {
  static constexpr std::string_view name = "Overlay";
  static constexpr bool deny_unknown_fields = true;
  static constexpr auto fields = std::make_tuple(
      field<&Overlay::providers>("rule-providers").defaulted(),
      field<&Overlay::prepend>("prepend-rules").defaulted(),
      field<&Overlay::append>("append-rules").defaulted(), field<&Overlay::port>("port"),
      field<&Overlay::behavior>("behavior").defaulted(),
      field<&Overlay::weights>("weights").defaulted(), field<&Overlay::extra>("extra").defaulted());
};

template <>
struct vantrell::core::codec::RecordDescription<Endpoint> {
  static constexpr std::string_view name = "Endpoint";
  static constexpr auto fields =
      std::make_tuple(field<&Endpoint::host>("host"), field<&Endpoint::port>("port"));
};

namespace {

TEST(YamlDecode, ReadsADescribedRecord) {
  auto r = decode_yaml<Overlay>(
      "# 全局覆写\n"
      "rule-providers:\n"
      "  名单:\n"
      "    type: http\n"
      "    url: 'https://example.com/list.yaml'\n"
      "    interval: 86400\n"
      "  alpha: {type: file, path: ruleset/a.yaml}\n"
      "prepend-rules: &rules\n"
      "  - DOMAIN-SUFFIX,example.com,DIRECT\n"
      "  - 'GEOIP,CN,DIRECT'\n"
      "append-rules: *rules\n"
      "port: 0x1F90\n"
      "behavior: ipcidr\n"
      "weights: {a: 1, b: 2.5}\n"
      "extra: [1, 'two', ~]\n");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->providers.size(), 2u);
  EXPECT_EQ(r->providers.entry(0).key, YamlValue("名单"));
  EXPECT_EQ(r->providers.entry(1).key, YamlValue("alpha"));
  const YamlMapping& first = r->providers.entry(0).value.as_mapping();
  EXPECT_EQ(*first.find("interval"), YamlValue(86400));
  EXPECT_EQ(first.find("url")->as_yaml_string().style, YamlScalarStyle::single_quoted);
  EXPECT_EQ(r->prepend,
            (std::vector<std::string>{"DOMAIN-SUFFIX,example.com,DIRECT", "GEOIP,CN,DIRECT"}));
  EXPECT_EQ(r->append, r->prepend);
  EXPECT_EQ(r->port, 8080);
  EXPECT_EQ(r->behavior, Behavior::ipcidr);
  EXPECT_EQ(r->weights, (std::map<std::string, double>{{"a", 1.0}, {"b", 2.5}}));
  EXPECT_EQ(r->extra, YamlValue(YamlSequence{YamlValue(1), YamlValue("two"), YamlValue()}));
}

TEST(YamlDecode, EmptyAndNullDocumentsLeaveAnOptionalUnset) {
  for (const char* text : {"", "# nothing\n", "~", "null\n"}) {
    auto r = decode_yaml<std::optional<Overlay>>(text);
    ASSERT_TRUE(r) << text << ": " << r.error().text();
    EXPECT_FALSE(r->has_value()) << text;
  }
  auto empty = decode_yaml<std::optional<Overlay>>("{}");
  ASSERT_TRUE(empty && empty->has_value());
  EXPECT_TRUE((*empty)->providers.empty());
  EXPECT_TRUE((*empty)->prepend.empty());
  EXPECT_FALSE((*empty)->port.has_value());

  auto refused = decode_yaml<std::optional<Overlay>>("", {.refuse_empty = true});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the YAML text holds no document");
}

// Where the caller wants a mapping at the top, null still passes (as an unset
// optional) and everything else is refused at its start, before any field is
// read: a sequence would otherwise be read as the record's array form.
TEST(YamlDecode, TopLevelMappingOrNullWhereAsked) {
  const YamlReadOptions options{.mapping_or_null = true};
  for (const char* text : {"", "~\n", "# c\n"}) {
    auto r = decode_yaml<std::optional<Overlay>>(text, options);
    ASSERT_TRUE(r) << text << ": " << r.error().text();
    EXPECT_FALSE(r->has_value());
  }
  auto m = decode_yaml<std::optional<Overlay>>("port: 1\n", options);
  ASSERT_TRUE(m && m->has_value());
  EXPECT_EQ((*m)->port, 1);
  EXPECT_TRUE(decode_yaml<Endpoint>("- a.com\n- 80\n"));
  EXPECT_FALSE(decode_yaml<Endpoint>("- a.com\n- 80\n", options));
  for (const char* text : {"# c\n- [a]\n", "# c\n!x {port: 1}\n", "# c\nMATCH,DIRECT\n"}) {
    auto r = decode_yaml<std::optional<Overlay>>(text, options);
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().text(),
              "the top level of the YAML document is not a mapping at line 2 column 1");
  }
}

struct DecodeErrorCase {
  std::string name;
  std::string text;
  std::string error;
};

class YamlDecodeErrors : public ::testing::TestWithParam<DecodeErrorCase> {};

TEST_P(YamlDecodeErrors, NameTheProblemAndWhereTheReaderStopped) {
  auto r = decode_yaml<Overlay>(GetParam().text);
  ASSERT_FALSE(r) << GetParam().text;
  EXPECT_EQ(r.error().text(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Table, YamlDecodeErrors,
    ::testing::Values(
        DecodeErrorCase{
            "unknown_field", "prepend-rules: [\"中文\"]\nrules: []\n",
            "unknown field `rules`, expected one of `rule-providers`, `prepend-rules`, "
            "`append-rules`, `port`, `behavior`, `weights`, `extra` at line 2 column 1"},
        DecodeErrorCase{
            "unknown_non_ascii_field", "port: 1\n名: x\n",
            "unknown field `名`, expected one of `rule-providers`, `prepend-rules`, "
            "`append-rules`, `port`, `behavior`, `weights`, `extra` at line 2 column 1"},
        DecodeErrorCase{"repeated_field", "append-rules: []\nport: 1\nappend-rules: []\n",
                        "duplicate field `append-rules` at line 3 column 1"},
        DecodeErrorCase{"number_for_string", "prepend-rules: [ok, 123]\n",
                        "invalid type: integer `123`, expected a string at line 1 column 21"},
        DecodeErrorCase{"bool_for_string", "prepend-rules:\n  - 'MATCH,DIRECT'\n  - true\n",
                        "invalid type: boolean `true`, expected a string at line 3 column 5"},
        DecodeErrorCase{"string_for_number", "port: '80'\n",
                        "invalid type: string \"80\", expected u16 at line 1 column 7"},
        DecodeErrorCase{"out_of_range", "port: 70000\n",
                        "invalid value: integer `70000`, expected u16 at line 1 column 7"},
        DecodeErrorCase{"unknown_variant", "behavior: Domain\n",
                        "unknown variant `Domain`, expected one of `domain`, `ipcidr`, `classical` "
                        "at line 1 column 11"},
        DecodeErrorCase{"providers_not_a_mapping", "rule-providers: [a]\n",
                        "invalid type: sequence, expected a mapping at line 1 column 17"},
        DecodeErrorCase{"providers_tagged", "rule-providers: !x {a: 1}\n",
                        "invalid type: tagged value !x, expected a mapping at line 1 column 17"},
        DecodeErrorCase{"duplicate_provider", "rule-providers:\n  a: {}\n  b: {}\n  a: {}\n",
                        "duplicate key `a` at line 4 column 3"},
        DecodeErrorCase{"tagged_rule", "append-rules: [!x MATCH]\n",
                        "invalid type: tagged value !x, expected a string at line 1 column 16"},
        DecodeErrorCase{
            "rules_not_a_list", "append-rules: MATCH,DIRECT\n",
            "invalid type: string \"MATCH,DIRECT\", expected a sequence at line 1 column 15"},
        DecodeErrorCase{
            "scalar_document", "dGV4dA==\n",
            "invalid type: string \"dGV4dA==\", expected struct Overlay at line 1 column 1"},
        DecodeErrorCase{"complex_key", "? [a]\n: 1\n",
                        "invalid type: sequence, expected a string key at line 1 column 3"},
        DecodeErrorCase{"syntax", "port: 1\n  bad: 2\n",
                        "mapping values are not allowed in this context at line 2 column 6"},
        DecodeErrorCase{"two_documents", "port: 1\n---\nport: 2\n",
                        "the YAML text holds more than one document at line 2 column 1"}),
    [](const auto& info) { return info.param.name; });

std::string alias_list(std::size_t n, const char* alias) {
  std::string out = "[";
  for (std::size_t i = 0; i < n; ++i)
    out += (i ? ", " : "") + std::string(alias);
  return out + "]";
}

TEST(YamlDecode, AliasesAreLimitedInRecordsAndInYamlValues) {
  // Replayed by the record reader: each alias in the rule list is one use.
  std::string text = "extra: &x MATCH\nprepend-rules: " + alias_list(10000, "*x") + "\n";
  auto ok = decode_yaml<Overlay>(text);
  ASSERT_TRUE(ok) << ok.error().text();
  EXPECT_EQ(ok->prepend.size(), 10000u);
  text = "extra: &x MATCH\nprepend-rules: " + alias_list(10001, "*x") + "\n";
  auto refused = decode_yaml<Overlay>(text);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "repetition limit exceeded: more than 10000 alias uses at line 2 column " +
                std::to_string(17 + 4 * 10000));

  // Built into a YAML value: nested anchors multiply.
  text = "extra:\n  a: &a " + alias_list(10, "x") + "\n  b: &b " + alias_list(10, "*a") +
         "\n  c: &c " + alias_list(10, "*b") + "\n  d: &d " + alias_list(10, "*c") +
         "\n  e: " + alias_list(10, "*d") + "\n";
  auto bomb = decode_yaml<Overlay>(text);
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().text(),
            "repetition limit exceeded: more than 10000 alias uses at line 6 column 35");
}

TEST(YamlDecode, MissingFieldIsReportedAtTheMapping) {
  auto r = decode_yaml<Endpoint>("# endpoint\nhost: 例子.com\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "missing field `port` at line 2 column 1");
  auto array = decode_yaml<Endpoint>("[a.com, 80]");
  ASSERT_TRUE(array) << array.error().text();
  EXPECT_EQ(array->port, 80);
  auto longer = decode_yaml<Endpoint>("[a.com, 80, extra]");
  ASSERT_FALSE(longer);
  EXPECT_EQ(longer.error().text(),
            "invalid length 3, expected fewer elements in sequence at line 1 column 18");
}

TEST(YamlDecode, NestingLimitHoldsForRecordsAndValues) {
  std::string deep = "extra: " + std::string(256, '[') + std::string(256, ']') + "\n";
  auto r = decode_yaml<Overlay>(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(), "recursion limit exceeded at line 1 column 263");
  deep = "extra: " + std::string(255, '[') + std::string(255, ']') + "\n";
  EXPECT_TRUE(decode_yaml<Overlay>(deep));
}

TEST(YamlDecode, YamlValuesCanAlsoComeFromJson) {
  auto r = decode_json<Overlay>(R"({"rule-providers": {"zeta": {"n": 1}, "alpha": [true, null]}})");
  ASSERT_TRUE(r) << r.error().text();
  ASSERT_EQ(r->providers.size(), 2u);
  EXPECT_EQ(r->providers.entry(0).key, YamlValue("zeta"));
  EXPECT_EQ(r->providers.entry(1).value, YamlValue(YamlSequence{YamlValue(true), YamlValue()}));
}

}  // namespace
