#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/yaml/yaml_events.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_writer.hpp"

using namespace vantrell::core;

namespace {

// Look-alike strings next to the real values, non-ASCII keys
// and block scalars, read, written and read again.
const std::string kTypedDocument =
    "# subscription\n"
    "quoted-int: \"123\"\n"
    "plain-int: 123\n"
    "quoted-bool: 'true'\n"
    "plain-bool: true\n"
    "quoted-null: \"null\"\n"
    "plain-null: ~\n"
    "quoted-hex: '0x1F'\n"
    "plain-hex: 0x1F\n"
    "quoted-empty: ''\n"
    "empty:\n"
    "名前: 値\n"
    "键: [中, \"文\"]\n"
    "literal: |\n"
    "  line one\n"
    "    line two\n"
    "folded: >-\n"
    "  folded one\n"
    "  folded two\n"
    "yes-word: yes\n"
    "float: 1.5\n"
    "negative: -7\n"
    "proxies:\n"
    "  - name: 节点 1\n"
    "    port: 443\n"
    "    udp: on\n";

TEST(YamlRead, KeepsTypesOrderAndStylesThroughAWriteAndARead) {
  auto first = parse_yaml_mapping(kTypedDocument);
  ASSERT_TRUE(first) << first.error().text();
  const YamlMapping& m = *first;

  std::vector<std::string> keys;
  for (const auto& e : m)
    keys.push_back(e.key.as_string());
  EXPECT_EQ(keys, (std::vector<std::string>{"quoted-int", "plain-int", "quoted-bool", "plain-bool",
                                            "quoted-null", "plain-null", "quoted-hex", "plain-hex",
                                            "quoted-empty", "empty", "名前", "键", "literal",
                                            "folded", "yes-word", "float", "negative", "proxies"}));
  EXPECT_EQ(*m.find("quoted-int"), YamlValue("123"));
  EXPECT_EQ(m.find("quoted-int")->as_yaml_string().style, YamlScalarStyle::double_quoted);
  EXPECT_EQ(*m.find("plain-int"), YamlValue(123));
  EXPECT_EQ(*m.find("quoted-bool"), YamlValue("true"));
  EXPECT_EQ(*m.find("plain-bool"), YamlValue(true));
  EXPECT_EQ(*m.find("quoted-null"), YamlValue("null"));
  EXPECT_TRUE(m.find("plain-null")->is_null());
  EXPECT_EQ(*m.find("quoted-hex"), YamlValue("0x1F"));
  EXPECT_EQ(*m.find("plain-hex"), YamlValue(31));
  EXPECT_EQ(*m.find("quoted-empty"), YamlValue(""));
  EXPECT_TRUE(m.find("empty")->is_null());
  EXPECT_EQ(*m.find("名前"), YamlValue("値"));
  EXPECT_EQ(*m.find("literal"), YamlValue("line one\n  line two\n"));
  EXPECT_EQ(m.find("literal")->as_yaml_string().style, YamlScalarStyle::literal);
  EXPECT_EQ(*m.find("folded"), YamlValue("folded one folded two"));
  EXPECT_EQ(*m.find("yes-word"), YamlValue("yes"));
  EXPECT_EQ(*m.find("float"), YamlValue(1.5));
  EXPECT_EQ(*m.find("negative"), YamlValue(-7));

  auto text = emit_yaml(m);
  ASSERT_TRUE(text) << text.error().message();
  auto second = parse_yaml_mapping(*text);
  ASSERT_TRUE(second) << second.error().text() << "\n" << *text;
  EXPECT_EQ(*second, m) << *text;
  for (std::size_t i = 0; i < m.size(); ++i) {
    const YamlValue& a = m.entry(i).value;
    const YamlValue& b = second->entry(i).value;
    ASSERT_EQ(a.kind(), b.kind()) << m.entry(i).key.as_string();
    if (a.is_string()) {
      EXPECT_EQ(a.as_yaml_string().style, b.as_yaml_string().style);
    }
  }
  // Written once more, the text does not change.
  EXPECT_EQ(*emit_yaml(*second), *text);
}

struct ErrorCase {
  std::string name;
  std::string text;
  YamlReadOptions options;
  std::string error;
};

class YamlReadErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(YamlReadErrors, RefuseWithMessageAndPosition) {
  const auto& c = GetParam();
  auto v = parse_yaml(c.text, c.options);
  ASSERT_FALSE(v) << c.text;
  EXPECT_EQ(v.error().text(), c.error);
}

const YamlReadOptions kRefuseEmpty{.duplicate_keys = YamlDuplicateKeys::refuse,
                                   .refuse_empty = true};

INSTANTIATE_TEST_SUITE_P(
    Table, YamlReadErrors,
    ::testing::Values(
        ErrorCase{
            "duplicate_key", "a: 1\nb: 2\na: 3\n", {}, "duplicate key `a` at line 3 column 1"},
        ErrorCase{"duplicate_nested_non_ascii",
                  "m:\n  名前: 1\n  x: 2\n  名前: 3\n",
                  {},
                  "duplicate key `名前` at line 4 column 3"},
        ErrorCase{
            "duplicate_by_value", "1: a\n0x1: b\n", {}, "duplicate key `1` at line 2 column 1"},
        ErrorCase{"duplicate_quoted_and_plain",
                  "{\"a\": 1, a: 2}",
                  {},
                  "duplicate key `a` at line 1 column 10"},
        ErrorCase{"second_document",
                  "a: 1\n---\nb: 2\n",
                  {},
                  "the YAML text holds more than one document at line 2 column 1"},
        ErrorCase{"second_document_after_end",
                  "a: 1\n...\nb: 2\n",
                  {},
                  "did not find expected <document start> at line 3 column 1"},
        ErrorCase{"empty_refused", "", kRefuseEmpty,
                  "the YAML text holds no document at line 1 column 1"},
        ErrorCase{"comments_refused", "# nothing\n", kRefuseEmpty,
                  "the YAML text holds no document at line 2 column 1"},
        ErrorCase{"unclosed_flow",
                  "a: [1, 2\nb: 3\n",
                  {},
                  "did not find expected ',' or ']' at line 2 column 2, while parsing a flow "
                  "sequence at line 1 column 4"},
        ErrorCase{"bad_indentation",
                  "a:\n  b: 1\n c: 2\n",
                  {},
                  "did not find expected key at line 3 column 2, while parsing a block mapping "
                  "at line 1 column 1"},
        ErrorCase{"invalid_utf8",
                  "a: \xff\n",
                  {},
                  "invalid leading UTF-8 octet: #xFF at line 1 column 4"},
        ErrorCase{"control_character",
                  "名: \x01\n",
                  {},
                  "control characters are not allowed: #x01 at line 1 column 4"},
        ErrorCase{"undefined_alias", "a: *x\n", {}, "found undefined alias `x` at line 1 column 4"},
        ErrorCase{"recursive_alias",
                  "a: &x [1, *x]\n",
                  {},
                  "found recursive alias `x` at line 1 column 11"},
        ErrorCase{"bad_int_tag",
                  "a: !!int abc\n",
                  {},
                  "invalid value `abc` for tag !!int at line 1 column 4"},
        ErrorCase{"map_tag_on_sequence",
                  "a: !!map [1]\n",
                  {},
                  "tag !!map cannot be used on a sequence at line 1 column 4"}),
    [](const auto& info) { return info.param.name; });

TEST(YamlRead, ErrorsKeepTheirPositionInsideAnError) {
  auto v = parse_yaml("a: 1\nb: [\n");
  ASSERT_FALSE(v);
  Error e = v.error().to_error().context("YAML 配置格式错误");
  EXPECT_EQ(e.chain_text(), "YAML 配置格式错误: " + v.error().text());
  const YamlReadError* found = e.payload<YamlReadError>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->mark.line, 3u);
  EXPECT_EQ(found->mark.column, 1u);
}

TEST(YamlRead, DuplicateKeysMayKeepTheLastValueInTheFirstPlace) {
  YamlReadOptions keep{.duplicate_keys = YamlDuplicateKeys::keep_last};
  auto v = parse_yaml_mapping("a: 1\nb: 2\na: 3\n", keep);
  ASSERT_TRUE(v) << v.error().text();
  ASSERT_EQ(v->size(), 2u);
  EXPECT_EQ(v->entry(0).key, YamlValue("a"));
  EXPECT_EQ(v->entry(0).value, YamlValue(3));
}

TEST(YamlRead, EmptyTextsAreNullUnlessRefused) {
  for (const char* text : {"", "# only a comment\n", "\n\n", "---\n", "~\n"}) {
    auto v = parse_yaml(text);
    ASSERT_TRUE(v) << text;
    EXPECT_TRUE(v->is_null()) << text;
  }
  // An explicit empty document is a document: it holds null.
  EXPECT_TRUE(parse_yaml("---\n", kRefuseEmpty));
}

TEST(YamlRead, TopLevelMustBeAMappingWhereAsked) {
  for (const char* text : {"", "- a\n- b\n", "dGV4dA==\n", "ss://YWVz@1.2.3.4:8388\nvmess://x\n",
                           "!custom {proxies: []}\n"}) {
    auto v = parse_yaml_mapping(text);
    ASSERT_FALSE(v) << text;
    EXPECT_EQ(v.error().message, "the top level of the YAML document is not a mapping");
    EXPECT_EQ(v.error().mark.line, 1u);
  }
  EXPECT_TRUE(parse_yaml_mapping("!!map {proxies: []}\n"));

  const YamlReadOptions mapping_or_null{.mapping_or_null = true};
  EXPECT_TRUE(parse_yaml("", mapping_or_null));
  EXPECT_TRUE(parse_yaml("null", mapping_or_null));
  auto list = parse_yaml("\n- a\n", mapping_or_null);
  ASSERT_FALSE(list);
  EXPECT_EQ(list.error().text(),
            "the top level of the YAML document is not a mapping at line 2 column 1");
}

TEST(YamlRead, AliasesAreExpandedAndMergeKeysKeptAsKeys) {
  auto v = parse_yaml_mapping(
      "base: &b {type: http, url: 'https://x'}\n"
      "list: &l [a, *b]\n"
      "copy: *l\n"
      "merged:\n"
      "  <<: *b\n"
      "  type: file\n");
  ASSERT_TRUE(v) << v.error().text();
  EXPECT_EQ(*v->find("copy"), *v->find("list"));
  EXPECT_EQ(v->find("list")->as_sequence()[1], *v->find("base"));
  const YamlMapping& merged = v->find("merged")->as_mapping();
  ASSERT_NE(merged.find("<<"), nullptr);
  EXPECT_EQ(*merged.find("<<"), *v->find("base"));
  EXPECT_EQ(*merged.find("type"), YamlValue("file"));
  // A later anchor of the same name replaces the earlier one.
  auto redefined = parse_yaml_mapping("a: &x 1\nb: *x\nc: &x 2\nd: *x\n");
  ASSERT_TRUE(redefined);
  EXPECT_EQ(*redefined->find("b"), YamlValue(1));
  EXPECT_EQ(*redefined->find("d"), YamlValue(2));
}

// --- merge keys resolved as the core resolves them ----------------------------------------

struct MergeCase {
  std::string name;
  std::string text;      // a document with the mapping "m"
  std::string expected;  // "m" as it must read, merges resolved (written without any)
};

void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.name;
}

const YamlReadOptions kResolveMerges{.merge_keys = YamlMergeKeys::resolve};

class YamlMerges : public ::testing::TestWithParam<MergeCase> {};

TEST_P(YamlMerges, ResolveInPlaceWithOwnKeysWinning) {
  const MergeCase& c = GetParam();
  auto v = parse_yaml_mapping(c.text, kResolveMerges);
  ASSERT_TRUE(v) << v.error().text();
  auto expected = parse_yaml_mapping(c.expected);
  ASSERT_TRUE(expected) << expected.error().text();
  // Same entries in the same order.
  EXPECT_EQ(*v->find("m"), *expected->find("m"));
  // Nothing in the written text is a merge key any more: read back with
  // merges resolved, it is the same document.
  auto text = emit_yaml(*v);
  ASSERT_TRUE(text) << text.error().message();
  auto back = parse_yaml_mapping(*text, kResolveMerges);
  ASSERT_TRUE(back) << back.error().text() << "\n" << *text;
  EXPECT_EQ(*back, *v) << *text;
}

INSTANTIATE_TEST_SUITE_P(
    Table, YamlMerges,
    ::testing::Values(
        MergeCase{"inline_mapping", "m: {a: 1, <<: {a: 0, b: 2}, c: 3}\n", "m: {a: 1, b: 2, c: 3}"},
        MergeCase{"anchored", "base: &b {type: http, url: x}\nm:\n  <<: *b\n  type: file\n",
                  "m: {url: x, type: file}"},
        MergeCase{"list_earlier_wins",
                  "x: &x {p: 1, q: 1}\ny: &y {q: 2, r: 2}\nm: {<<: [*x, *y], s: 0}\n",
                  "m: {p: 1, q: 1, r: 2, s: 0}"},
        MergeCase{"nested_merge_inside_merged",
                  "inner: &i {deep: 1, k: 0}\nouter: &o {<<: *i, k: 2}\nm: {<<: *o}\n",
                  "m: {deep: 1, k: 2}"},
        MergeCase{"merge_tag", "m: {!!merge '<<': {a: 1}, b: 2}\n", "m: {a: 1, b: 2}"},
        MergeCase{"non_specific_tag", "m: {! <<: {a: 1}}\n", "m: {a: 1}"},
        MergeCase{"empty_list", "m: {<<: [], a: 1}\n", "m: {a: 1}"},
        MergeCase{"tagged_mapping", "m: {<<: !custom {a: 1}}\n", "m: {a: 1}"},
        MergeCase{"many_keys",
                  "b: &b {k1: 1, k2: 1, k3: 1, k4: 1, k5: 1, k6: 1, k7: 1, k8: 1, k9: 1, k10: 1,"
                  " k11: 1, k12: 1, k13: 1, k14: 1, k15: 1, k16: 1, k17: 1, k18: 1}\n"
                  "m: {k1: 0, k2: 0, k3: 0, k4: 0, k5: 0, k6: 0, k7: 0, k8: 0, k9: 0, k10: 0,"
                  " k11: 0, k12: 0, k13: 0, k14: 0, k15: 0, k16: 0, k17: 0, <<: *b}\n",
                  "m: {k1: 0, k2: 0, k3: 0, k4: 0, k5: 0, k6: 0, k7: 0, k8: 0, k9: 0, k10: 0,"
                  " k11: 0, k12: 0, k13: 0, k14: 0, k15: 0, k16: 0, k17: 0, k18: 1}"},
        // Not merge keys for the core: kept as keys, and written quoted so
        // that they do not become merge keys on the way out.
        MergeCase{"quoted_key", "m: {'<<': {a: 1}}\n", "m: {'<<': {a: 1}}"},
        MergeCase{"str_tag", "m: {!!str <<: {a: 1}}\n", "m: {'<<': {a: 1}}"},
        MergeCase{"alias_key", "k: &k <<\nm: {*k : {a: 1}}\n", "m: {'<<': {a: 1}}"}),
    [](const auto& info) { return info.param.name; });

TEST(YamlMerges, RefuseWhatTheCoreRefuses) {
  struct Case {
    std::string text;
    std::string error;
  };
  for (const Case& c : std::vector<Case>{
           {"m:\n  <<: 1\n",
            "the value of a merge key must be a mapping or a sequence of mappings at line 2 "
            "column 3"},
           {"a: &a [1]\nm: {<<: *a}\n",
            "the value of a merge key must be a mapping or a sequence of mappings at line 2 "
            "column 5"},
           {"a: &a {x: 1}\nm: {<<: [*a, 2]}\n",
            "the value of a merge key must be a mapping or a sequence of mappings at line 2 "
            "column 5"},
           {"m: {<<: {a: 1}, !!merge <<: {b: 1}}\n", "duplicate key `<<` at line 1 column 17"},
       }) {
    auto v = parse_yaml(c.text, kResolveMerges);
    ASSERT_FALSE(v) << c.text;
    EXPECT_EQ(v.error().text(), c.error);
  }
}

TEST(YamlRead, TagsOtherThanTheCoreOnesAreKept) {
  auto v =
      parse_yaml_mapping("a: !custom {x: 1}\nb: !!binary aGVsbG8=\nc: !!str 12\nd: !!float 3\n");
  ASSERT_TRUE(v) << v.error().text();
  ASSERT_TRUE(v->find("a")->is_tagged());
  EXPECT_EQ(v->find("a")->as_tagged().tag(), "!custom");
  EXPECT_TRUE(v->find("a")->as_tagged().value().is_mapping());
  ASSERT_TRUE(v->find("b")->is_tagged());
  EXPECT_EQ(v->find("b")->as_tagged().tag(), "tag:yaml.org,2002:binary");
  EXPECT_EQ(*v->find("c"), YamlValue("12"));
  EXPECT_EQ(*v->find("d"), YamlValue(3.0));
  auto text = emit_yaml(*v);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, "a: !custom\n  x: 1\nb: !!binary aGVsbG8=\nc: '12'\nd: 3.0\n");
  EXPECT_EQ(*parse_yaml_mapping(*text), *v);
}

// --- limits -------------------------------------------------------------------------

std::string laughs(int levels) {
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i <= levels; ++i) {
    std::string ref = "*l" + std::to_string(i - 1);
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [";
    for (int j = 0; j < 10; ++j)
      text += (j ? ", " : "") + ref;
    text += "]\n";
  }
  return text;
}

std::string aliases(std::size_t uses, const std::string& anchored) {
  std::string text = "x: &x " + anchored + "\nl: [";
  for (std::size_t i = 0; i < uses; ++i)
    text += i ? ",*x" : "*x";
  return text + "]\n";
}

std::string nested(std::size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(YamlLimits, AliasExpansionIsBounded) {
  // Each level multiplies: level 4 would stand for 11110 alias uses.
  EXPECT_TRUE(parse_yaml(laughs(3)));
  auto bomb = parse_yaml(laughs(9));
  ASSERT_FALSE(bomb);
  EXPECT_EQ(bomb.error().text(),
            "repetition limit exceeded: more than 10000 alias uses at line 5 column 45");

  EXPECT_TRUE(parse_yaml(aliases(10000, "1")));
  auto many = parse_yaml(aliases(10001, "1"));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message, "repetition limit exceeded: more than 10000 alias uses");
  EXPECT_EQ(many.error().mark.offset, std::string("x: &x 1\nl: [").size() + 3 * 10000);

  // A large anchored node used often enough: 999 uses of 1001 nodes pass,
  // 1000 uses do not.
  std::string big = "[";
  for (int i = 0; i < 1000; ++i)
    big += i ? ",0" : "0";
  big += "]";
  EXPECT_TRUE(parse_yaml(aliases(999, big)));
  auto huge = parse_yaml(aliases(1000, big));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message,
            "repetition limit exceeded: aliases stand for more than 1000000 nodes");
}

// Few alias uses of a large anchored text stand for a huge document: the
// text aliases stand for is bounded as well.
TEST(YamlLimits, AliasTextIsBounded) {
  const std::string anchored = "'" + std::string(100 * 1024, 'x') + "'";
  EXPECT_TRUE(parse_yaml(aliases(400, anchored)));
  auto huge = parse_yaml(aliases(420, anchored));
  ASSERT_FALSE(huge);
  EXPECT_EQ(huge.error().message,
            "repetition limit exceeded: aliases stand for more than 40 MiB of text");
  // The error points at the alias that crossed the limit.
  EXPECT_EQ(huge.error().mark.line, 2u);
}

TEST(YamlLimits, NestingIsBounded) {
  EXPECT_TRUE(parse_yaml(nested(256)));
  auto deep = parse_yaml(nested(257));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().text(), "recursion limit exceeded at line 1 column 257");
  // Far deeper input fails the same way, without exhausting anything.
  auto deeper = parse_yaml(std::string(1 << 20, '['));
  ASSERT_FALSE(deeper);
  EXPECT_EQ(deeper.error().text(), "recursion limit exceeded at line 1 column 257");
  // An alias counts with the depth of what it stands for.
  std::string text =
      "a: &a " + nested(200) + "\nb: " + std::string(56, '[') + "*a" + std::string(56, ']') + "\n";
  auto through_alias = parse_yaml(text);
  ASSERT_FALSE(through_alias);
  EXPECT_EQ(through_alias.error().message, "recursion limit exceeded");
  text =
      "a: &a " + nested(200) + "\nb: " + std::string(55, '[') + "*a" + std::string(55, ']') + "\n";
  EXPECT_TRUE(parse_yaml(text));
}

// --- events with byte offsets ---------------------------------------------------------

std::vector<YamlEvent> events_of(std::string_view text) {
  auto parser = YamlEventParser::open(text);
  EXPECT_TRUE(parser);
  std::vector<YamlEvent> out;
  for (;;) {
    YamlEvent e;
    auto r = parser->next(e);
    EXPECT_TRUE(r) << r.error().text();
    if (!r) break;
    out.push_back(e);
    if (e.kind == YamlEventKind::stream_end) break;
  }
  return out;
}

std::string_view span(std::string_view text, const YamlEvent& e) {
  return text.substr(e.start.offset, e.end.offset - e.start.offset);
}

TEST(YamlEvents, MarksAreByteOffsets) {
  const std::string text =
      "\xef\xbb\xbf"  // byte order mark
      "名前: \"値 😀\"\r\n"
      "键: &anchor [中, 'ü']\r\n"
      "ref: *anchor\r\n"
      "block: |\r\n"
      "  多行\r\n"
      "  文本\r\n";
  std::vector<std::string> spans;
  std::vector<YamlEvent> scalars;
  for (const YamlEvent& e : events_of(text)) {
    if (e.kind == YamlEventKind::scalar || e.kind == YamlEventKind::alias ||
        e.kind == YamlEventKind::sequence_start) {
      spans.emplace_back(span(text, e));
    }
    if (e.kind == YamlEventKind::scalar) scalars.push_back(e);
    if (e.kind == YamlEventKind::alias) {
      EXPECT_EQ(e.anchor, "anchor");
    }
  }
  EXPECT_EQ(spans,
            (std::vector<std::string>{"名前", "\"値 😀\"", "键", "&anchor [", "中", "'ü'", "ref",
                                      "*anchor", "block", "|\r\n  多行\r\n  文本\r\n"}));
  ASSERT_EQ(scalars.size(), 8u);
  EXPECT_EQ(scalars[1].value, "値 😀");
  EXPECT_EQ(scalars[1].style, YamlScalarStyle::double_quoted);
  EXPECT_EQ(scalars[7].value, "多行\n文本\n");
  EXPECT_EQ(scalars[7].style, YamlScalarStyle::literal);
  // Line and column count lines and characters from 1; the byte order mark
  // is not a character of the first line.
  EXPECT_EQ(scalars[0].start.column, 1u);
  EXPECT_EQ(scalars[3].start.line, 2u);
  EXPECT_EQ(scalars[3].start.column, 13u);
}

// The source view tells block sequences written at their key's indentation
// by the marks of their start event: they span the first "-".
TEST(YamlEvents, SequenceStartMarksTellTheirForm) {
  const std::string text = "键:\n- x\n- y\nb:\n  - z\nc: [w]\n";
  std::vector<YamlEvent> starts;
  for (const YamlEvent& e : events_of(text)) {
    if (e.kind == YamlEventKind::sequence_start) starts.push_back(e);
  }
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0].start.offset, text.find("- x"));
  EXPECT_EQ(starts[0].end.offset, text.find("- x") + 1);
  EXPECT_EQ(starts[1].start.offset, starts[1].end.offset);
  EXPECT_EQ(text[starts[2].start.offset], '[');
  EXPECT_TRUE(starts[2].flow);
}

TEST(YamlEvents, ErrorsCarryByteOffsetsAndCharacterColumns) {
  const std::string text = "名前: 値\n键: [中, 文\n";
  auto parser = YamlEventParser::open(text);
  ASSERT_TRUE(parser);
  YamlEvent e;
  std::expected<void, YamlReadError> r;
  while ((r = parser->next(e)) && e.kind != YamlEventKind::stream_end) {
  }
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().mark.offset, text.size());
  EXPECT_EQ(r.error().mark.line, 3u);
  EXPECT_EQ(r.error().context_mark.offset, text.find('['));
  EXPECT_EQ(r.error().context_mark.column, 4u);
  // A failed parser keeps failing the same way.
  auto again = parser->next(e);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), r.error());
}

}  // namespace
