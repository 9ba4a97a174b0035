// emit_yaml writes most documents itself instead of through libyaml's
// emitter; both must give the same bytes. Compared here on every scalar form
// the analysis distinguishes, in every place a scalar can stand, and on
// generated documents.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_writer.hpp"
#include "test_support.hpp"
#include "yaml_generator.hpp"

namespace vantrell::core {
namespace {

void expect_same_text(const YamlValue& document) {
  auto direct = emit_yaml(document);
  auto reference = yaml::emit_yaml_with_libyaml(document);
  ASSERT_EQ(direct.has_value(), reference.has_value());
  if (!direct) {
    EXPECT_EQ(direct.error().message(), reference.error().message());
    return;
  }
  EXPECT_EQ(*direct, *reference);
}

const std::vector<std::string>& tricky_texts() {
  static const std::vector<std::string> texts = {"",
                                                 "a",
                                                 "ok",
                                                 "香港 01",
                                                 "🇭🇰 香港 01",
                                                 "é",
                                                 "a\tb",
                                                 "x\xc2\x80y",
                                                 "\xef\xbb\xbf"
                                                 "bom",
                                                 "a\"b\\c",
                                                 "it's",
                                                 "' x",
                                                 "--- x",
                                                 "---",
                                                 "...",
                                                 "..x",
                                                 "a: b",
                                                 "a :b",
                                                 "a:b",
                                                 "a:",
                                                 "a #b",
                                                 "a#b",
                                                 "#a",
                                                 "-",
                                                 "-a",
                                                 "- a",
                                                 "?",
                                                 "?a",
                                                 "? a",
                                                 ":",
                                                 ":a",
                                                 ": a",
                                                 " lead",
                                                 "trail ",
                                                 " ",
                                                 "  two",
                                                 "@x",
                                                 "`x",
                                                 "%x",
                                                 "!x",
                                                 "&x",
                                                 "*x",
                                                 "|x",
                                                 ">x",
                                                 "[a",
                                                 "a]",
                                                 "{a",
                                                 "a}",
                                                 "a,b",
                                                 ",a",
                                                 "x\x7fy",
                                                 std::string("\x00", 1),
                                                 "\x01",
                                                 "\x1b",
                                                 "a\x0bb",
                                                 "\xef\xbf\xbd",
                                                 "\xee\x80\x80",
                                                 "\xed\x9f\xbf",
                                                 "\xc2\xa0",
                                                 "true",
                                                 "yes",
                                                 "null",
                                                 "~",
                                                 "0123",
                                                 "1e3",
                                                 "0x1F",
                                                 "12:30",
                                                 "2001-12-14",
                                                 "<<",
                                                 "=",
                                                 ".inf",
                                                 "-.5",
                                                 "+1",
                                                 "http://127.0.0.1:1/offline",
                                                 "[::1]:53",
                                                 "+.lan",
                                                 "*",
                                                 "GEOSITE,CN,DIRECT",
                                                 "two\nlines",
                                                 "line\n",
                                                 "a\rb",
                                                 "x\xc2\x85y",
                                                 "x\xe2\x80\xa8y",
                                                 std::string(128, 'k'),
                                                 std::string(129, 'k'),
                                                 std::string(40, 'x') + "香"};
  return texts;
}

TEST(YamlDirectWriter, EveryScalarFormInEveryPlace) {
  const YamlScalarStyle styles[] = {YamlScalarStyle::any, YamlScalarStyle::plain,
                                    YamlScalarStyle::single_quoted, YamlScalarStyle::double_quoted,
                                    YamlScalarStyle::literal};
  for (const std::string& text : tricky_texts()) {
    for (YamlScalarStyle style : styles) {
      SCOPED_TRACE(::testing::Message()
                   << "text `" << text << "` style " << static_cast<int>(style));
      const YamlValue s(text, style);
      YamlMapping as_value;
      as_value.set("key", s);
      as_value.set(s, YamlValue(1));  // as a key
      as_value.set("list", YamlValue(YamlSequence{s, YamlValue(YamlSequence{s})}));
      YamlMapping inner;
      inner.set("name", s);
      inner.set(YamlValue("n"), YamlValue(YamlSequence{}));
      as_value.set("nested", YamlValue(YamlSequence{YamlValue(inner), YamlValue(YamlMapping{})}));
      expect_same_text(YamlValue(as_value));
      expect_same_text(YamlValue(YamlSequence{s, YamlValue(inner)}));
    }
  }
}

TEST(YamlDirectWriter, OtherScalarsAndCollections) {
  YamlMapping m;
  m.set(YamlValue(), YamlValue());
  m.set(YamlValue(true), YamlValue(false));
  m.set(YamlValue(-3), YamlValue(18446744073709551615ull));
  m.set(YamlValue(2.5), YamlValue(1e300));
  m.set("nan", YamlValue(std::numeric_limits<double>::quiet_NaN()));
  m.set("inf", YamlValue(-std::numeric_limits<double>::infinity()));
  m.set("empty-map", YamlValue(YamlMapping{}));
  m.set("seq-of-seq", YamlValue(YamlSequence{YamlValue(YamlSequence{YamlValue(1), YamlValue(2)}),
                                             YamlValue(YamlSequence{})}));
  m.set("tagged", YamlValue(YamlTagged("!custom", YamlValue("x"))));
  expect_same_text(YamlValue(m));
  m.remove("tagged");
  expect_same_text(YamlValue(m));
  expect_same_text(YamlValue(YamlMapping{}));
  expect_same_text(YamlValue(YamlSequence{}));
  expect_same_text(YamlValue("scalar root"));

  // A key that is a collection, and nesting at the limit.
  YamlMapping complex;
  complex.set(YamlValue(YamlSequence{YamlValue(1)}), YamlValue(2));
  expect_same_text(YamlValue(complex));
  for (int levels : {254, 255, 256}) {
    YamlValue deep = YamlSequence{YamlValue(1)};
    for (int i = 0; i < levels; ++i)
      deep = YamlValue(YamlSequence{std::move(deep)});
    expect_same_text(deep);
  }
  // Invalid UTF-8 fails the same way.
  YamlMapping bad;
  bad.set("k", YamlValue(std::string("\xff")));
  expect_same_text(YamlValue(bad));
}

// Random documents built from the characters that decide a scalar's form.
TEST(YamlDirectWriter, GeneratedDocuments) {
  test_support::YamlDocumentGenerator generator(
      20240611, {.pieces = {"a",        "Z",    "0",  "1",    " ",   "  ", ":",  ": ", "#",
                            " #",       "-",    "- ", "?",    ",",   "[",  "]",  "{",  "}",
                            "'",        "\"",   "\\", "!",    "&",   "*",  "|",  ">",  "%",
                            "@",        "`",    ".",  "---",  "...", "\t", "香", "🇺🇸", "\xc2\xa0",
                            "\xc2\x80", "\x7f", "e",  "true", "0x",  "+",  "~",  "<<", "\n"}});
  for (int i = 0; i < 3000; ++i) {
    SCOPED_TRACE(i);
    expect_same_text(generator.document());
  }
}

TEST(YamlDirectWriter, FixtureSubscriptions) {
  for (const char* name :
       {"runtime/full.yaml", "runtime/minimal.yaml", "runtime/dns_whitelist.yaml",
        "runtime/full_dns_on_override.expected.yaml"}) {
    auto document = parse_yaml(test_support::read_fixture(name));
    ASSERT_TRUE(document) << name;
    expect_same_text(*document);
  }
}

}  // namespace
}  // namespace vantrell::core
