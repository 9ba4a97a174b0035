#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_scalar.hpp"
#include "client-core/yaml/yaml_writer.hpp"

using namespace vantrell::core;

namespace {

struct PlainCase {
  std::string text;
  YamlValue expected;
};

class PlainScalars : public ::testing::TestWithParam<PlainCase> {};

TEST_P(PlainScalars, ResolveToTheirType) {
  const auto& c = GetParam();
  YamlValue v = yaml::resolve_plain(c.text);
  EXPECT_EQ(v.kind(), c.expected.kind()) << c.text;
  EXPECT_EQ(v, c.expected) << c.text;
}

const auto inf = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Table, PlainScalars,
    ::testing::Values(
        PlainCase{"", YamlValue()}, PlainCase{"~", YamlValue()}, PlainCase{"NULL", YamlValue()},
        PlainCase{"nulL", YamlValue("nulL")}, PlainCase{"True", YamlValue(true)},
        PlainCase{"FALSE", YamlValue(false)}, PlainCase{"yes", YamlValue("yes")},
        PlainCase{"on", YamlValue("on")}, PlainCase{"123", YamlValue(123)},
        PlainCase{"+12", YamlValue(12)}, PlainCase{"-12", YamlValue(-12)},
        PlainCase{"-0", YamlValue(0)}, PlainCase{"0", YamlValue(0)},
        PlainCase{"0123", YamlValue("0123")}, PlainCase{"-007", YamlValue("-007")},
        PlainCase{"0x1F", YamlValue(31)}, PlainCase{"-0x10", YamlValue(-16)},
        PlainCase{"0o17", YamlValue(15)}, PlainCase{"0b101", YamlValue(5)},
        PlainCase{"0X1F", YamlValue("0X1F")}, PlainCase{"0x", YamlValue("0x")},
        PlainCase{"1_000", YamlValue("1_000")}, PlainCase{"12:30", YamlValue("12:30")},
        PlainCase{"18446744073709551615", YamlValue(std::numeric_limits<std::uint64_t>::max())},
        PlainCase{"-9223372036854775808", YamlValue(std::numeric_limits<std::int64_t>::min())},
        PlainCase{"18446744073709551616", YamlValue(18446744073709551616.0)},
        PlainCase{"0xFFFFFFFFFFFFFFFFF", YamlValue("0xFFFFFFFFFFFFFFFFF")},
        PlainCase{"1e3", YamlValue(1000.0)}, PlainCase{"1.5", YamlValue(1.5)},
        PlainCase{".5", YamlValue(0.5)}, PlainCase{"1.", YamlValue(1.0)},
        PlainCase{"-2.5E-3", YamlValue(-0.0025)}, PlainCase{"1e999", YamlValue("1e999")},
        PlainCase{"1e-999", YamlValue(0.0)}, PlainCase{".inf", YamlValue(inf)},
        PlainCase{"-.Inf", YamlValue(-inf)}, PlainCase{"+.INF", YamlValue(inf)},
        PlainCase{".NaN", YamlValue(std::nan(""))}, PlainCase{"inf", YamlValue("inf")},
        PlainCase{"nan", YamlValue("nan")}, PlainCase{"1.2.3.4", YamlValue("1.2.3.4")},
        PlainCase{"--1", YamlValue("--1")}, PlainCase{"DIRECT", YamlValue("DIRECT")}));

struct QuoteCase {
  std::string text;
  bool quote;
};

class CodeStrings : public ::testing::TestWithParam<QuoteCase> {};

// A string made in code is quoted exactly when some YAML 1.1 or 1.2 reader
// (the core's among them) could take the plain text for another type.
TEST_P(CodeStrings, QuotedWhenAnyReaderCouldMistakeThem) {
  EXPECT_EQ(yaml::plain_may_read_as_other(GetParam().text), GetParam().quote) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, CodeStrings,
    ::testing::Values(
        QuoteCase{"", true}, QuoteCase{"~", true}, QuoteCase{"null", true}, QuoteCase{"true", true},
        QuoteCase{"yes", true}, QuoteCase{"Y", true}, QuoteCase{"n", true}, QuoteCase{"On", true},
        QuoteCase{"OFF", true}, QuoteCase{"123", true}, QuoteCase{"-5", true},
        QuoteCase{"0123", true}, QuoteCase{"0x1F", true}, QuoteCase{"0X1f", true},
        QuoteCase{"0o17", true}, QuoteCase{"0B11", true}, QuoteCase{"1_000", true},
        QuoteCase{"1e3", true}, QuoteCase{"1E-3", true}, QuoteCase{".5", true},
        QuoteCase{"1.", true}, QuoteCase{".inf", true}, QuoteCase{"-.INF", true},
        QuoteCase{".nan", true}, QuoteCase{"12:30", true}, QuoteCase{"190:20:30.15", true},
        QuoteCase{"2001-12-14", true}, QuoteCase{"2001-12-14t21:59:43.10-05:00", true},
        QuoteCase{"2001-1-2 3:04:05", true}, QuoteCase{"<<", true}, QuoteCase{"=", true},
        QuoteCase{"DIRECT", false}, QuoteCase{"rule", false}, QuoteCase{"1.2.3.4", false},
        QuoteCase{"8080-8880", false}, QuoteCase{"127.0.0.1:9090", false}, QuoteCase{"inf", false},
        QuoteCase{"NaN", false}, QuoteCase{"0x", false}, QuoteCase{"yess", false},
        QuoteCase{"名前", false}, QuoteCase{"+.5e", false}));

struct FloatCase {
  double value;
  std::string text;
};

class Floats : public ::testing::TestWithParam<FloatCase> {};

TEST_P(Floats, WrittenSoThatEveryReaderReadsAFloat) {
  const auto& c = GetParam();
  EXPECT_EQ(yaml::format_float(c.value), c.text);
  YamlValue back = yaml::resolve_plain(c.text);
  ASSERT_TRUE(back.is_float()) << c.text;
  EXPECT_EQ(back, YamlValue(c.value));
  EXPECT_EQ(std::signbit(back.as_float()), std::signbit(c.value));
}

INSTANTIATE_TEST_SUITE_P(Table, Floats,
                         ::testing::Values(FloatCase{1.0, "1.0"}, FloatCase{0.1, "0.1"},
                                           FloatCase{-0.0, "-0.0"}, FloatCase{1e20, "1.0e+20"},
                                           FloatCase{1.5e-7, "1.5e-07"},
                                           FloatCase{123456.789, "123456.789"},
                                           FloatCase{inf, ".inf"}, FloatCase{-inf, "-.inf"},
                                           FloatCase{std::nan(""), ".nan"}));

// Strings made in code, written as keys and values and read back: each must
// come back as the same string, never as another type.
class StringRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(StringRoundTrip, ComesBackAsTheSameString) {
  const std::string& s = GetParam();
  for (YamlScalarStyle style :
       {YamlScalarStyle::any, YamlScalarStyle::plain, YamlScalarStyle::single_quoted,
        YamlScalarStyle::double_quoted, YamlScalarStyle::literal, YamlScalarStyle::folded}) {
    YamlMapping m;
    m.set(YamlValue(s, style), YamlValue(s, style));
    m.set("nested", YamlValue(YamlSequence{YamlValue(s, style)}));
    auto text = emit_yaml(m);
    ASSERT_TRUE(text) << text.error().message();
    auto back = parse_yaml(*text);
    ASSERT_TRUE(back) << back.error().text() << "\n" << *text;
    ASSERT_TRUE(back->is_mapping()) << *text;
    const YamlMapping& bm = back->as_mapping();
    ASSERT_EQ(bm.size(), 2u) << *text;
    ASSERT_TRUE(bm.entry(0).key.is_string()) << *text;
    EXPECT_EQ(bm.entry(0).key.as_string(), s) << *text;
    ASSERT_TRUE(bm.entry(0).value.is_string()) << *text;
    EXPECT_EQ(bm.entry(0).value.as_string(), s) << *text;
    EXPECT_EQ(bm.entry(1).value, YamlValue(YamlSequence{YamlValue(s)})) << *text;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StringRoundTrip,
    ::testing::Values("", "123", "0x1F", "1e3", ".inf", "true", "yes", "on", "null", "~", "0123",
                      "1_000", "12:30", "2001-12-14", "<<", "-", "- x", "a: b", "a:b", "#x", "a #b",
                      "x#", "?", "? x", ":", ",", "[x", "{x", "*a", "&a", "!x", "%x", "@x", "`x",
                      "|", ">", "'", "\"", "' quoted '", " lead", "trail ", "  ", "multi\nline",
                      "multi\nline\n", "ends\n\n", "\n", "\n\n", "\nlead break", "  indented\nnext",
                      "a\n  b\nc", "trailing \nspace", "tab\there", "ctrl\x01x",
                      std::string("nul\0x", 5), "bell\a", "del\x7f", "crlf\r\nx", "中文",
                      "名前: 値", "emoji 😀", "\xc2\x85next line",
                      "\xef\xbb\xbf"
                      "bom",
                      "line sep\xe2\x80\xa8x", std::string(200, 'a'),
                      std::string(150, 'b') + " " + std::string(150, 'c'), "a  b", "x: y: z",
                      "--- x", "... x", "---", "..."));

}  // namespace
