#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_writer.hpp"
#include "yaml_generator.hpp"

using namespace vantrell::core;

namespace {

YamlValue seq(std::initializer_list<YamlValue> items) {
  return YamlValue(YamlSequence(items));
}

YamlMapping map(std::initializer_list<std::pair<const char*, YamlValue>> entries) {
  YamlMapping m;
  for (const auto& [k, v] : entries)
    m.set(k, v);
  return m;
}

// A runtime configuration as the configuration builder makes one: the
// subscription's keys first, then the keys set by the client, in the order
// they were set, block style, sequences at their key's indentation.
TEST(YamlWrite, WritesBlockStyleInKeyOrder) {
  auto doc = parse_yaml_mapping(
      "proxies:\n"
      "  - {name: 香港 01, type: ss, port: 443, password: 'p@ss'}\n"
      "proxy-groups:\n"
      "  - name: G\n"
      "    type: select\n"
      "    proxies: [香港 01, DIRECT]\n"
      "rules: []\n");
  ASSERT_TRUE(doc) << doc.error().text();
  doc->remove("rules");
  doc->set("port", 0);
  doc->set("external-controller", "127.0.0.1:9090");
  doc->set("secret", "");
  doc->set("allow-lan", false);
  doc->set("mode", "rule");
  doc->set("keep-alive-interval", 30);
  doc->set("geox-url", map({{"geoip", "http://127.0.0.1:1/offline"}}));
  doc->set("tun", map({{"enable", false}, {"dns-hijack", seq({"any:53", "[::1]:53"})}}));
  doc->set("sniffer", map({{"sniff", map({{"HTTP", map({{"ports", seq({80, "8080-8880"})}})}})},
                           {"force-domain", YamlSequence{}}}));
  doc->set("dns", map({{"enable", true},
                       {"fake-ip-filter", seq({"+.lan", "*", "geosite:cn"})},
                       {"ipv6-timeout", 1000},
                       {"version", "1.0"},
                       {"note", "多行\n文本\n"}}));
  doc->set("listeners", YamlSequence{});
  doc->set("hosts", YamlMapping{});

  auto text = emit_yaml(*doc);
  ASSERT_TRUE(text) << text.error().message();
  EXPECT_EQ(*text,
            "proxies:\n"
            "- name: 香港 01\n"
            "  type: ss\n"
            "  port: 443\n"
            "  password: 'p@ss'\n"
            "proxy-groups:\n"
            "- name: G\n"
            "  type: select\n"
            "  proxies:\n"
            "  - 香港 01\n"
            "  - DIRECT\n"
            "port: 0\n"
            "external-controller: 127.0.0.1:9090\n"
            "secret: ''\n"
            "allow-lan: false\n"
            "mode: rule\n"
            "keep-alive-interval: 30\n"
            "geox-url:\n"
            "  geoip: http://127.0.0.1:1/offline\n"
            "tun:\n"
            "  enable: false\n"
            "  dns-hijack:\n"
            "  - any:53\n"
            "  - '[::1]:53'\n"
            "sniffer:\n"
            "  sniff:\n"
            "    HTTP:\n"
            "      ports:\n"
            "      - 80\n"
            "      - 8080-8880\n"
            "  force-domain: []\n"
            "dns:\n"
            "  enable: true\n"
            "  fake-ip-filter:\n"
            "  - +.lan\n"
            "  - '*'\n"
            "  - geosite:cn\n"
            "  ipv6-timeout: 1000\n"
            "  version: '1.0'\n"
            "  note: |\n"
            "    多行\n"
            "    文本\n"
            "listeners: []\n"
            "hosts: {}\n");
  EXPECT_EQ(*parse_yaml_mapping(*text), *doc);
}

// What the subscription wrote plain reaches the core as written, even where
// an older YAML reader sees a boolean or a number; the same texts set by the
// client are quoted.
TEST(YamlWrite, PlainScalarsOfTheSourceStayPlain) {
  const std::string source =
      "tls: yes\n"
      "udp: on\n"
      "skip: n\n"
      "octal: 0123\n"
      "time: 12:30\n"
      "merge: <<\n"
      "port: '8080'\n"
      "name: \"x\"\n";
  auto doc = parse_yaml_mapping(source);
  ASSERT_TRUE(doc) << doc.error().text();
  EXPECT_EQ(*doc->find("tls"), YamlValue("yes"));
  EXPECT_EQ(*emit_yaml(*doc), source);

  YamlMapping set_in_code;
  for (const auto& e : *doc)
    set_in_code.set(e.key.as_string(), e.value.as_string());
  EXPECT_EQ(*emit_yaml(set_in_code),
            "tls: 'yes'\n"
            "udp: 'on'\n"
            "skip: 'n'\n"
            "octal: '0123'\n"
            "time: '12:30'\n"
            "merge: '<<'\n"
            "port: '8080'\n"
            "name: x\n");
}

TEST(YamlWrite, RefusesWhatCannotBeWrittenFaithfully) {
  YamlMapping bad_text;
  bad_text.set("k", std::string("\xff\xfe"));
  auto r = emit_yaml(bad_text);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "a YAML string is not valid UTF-8");

  YamlMapping bad_key;
  bad_key.set(std::string("\xc3"), 1);
  EXPECT_FALSE(emit_yaml(bad_key));

  YamlValue deep = YamlSequence{};
  for (int i = 0; i < 256; ++i)
    deep = YamlValue(YamlSequence{std::move(deep)});
  auto too_deep = emit_yaml(deep);
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().message(), "recursion limit exceeded");

  YamlValue twice(YamlTagged("!a", YamlValue(YamlTagged("!b", YamlValue(1)))));
  EXPECT_FALSE(emit_yaml(twice));
}

// Tags whose shorthand holds ',', '[' or ']' cannot be read back in that
// form; they are written verbatim. Every tag comes back, on scalars,
// collections and keys, whichever way the text is written.
class TagRoundTrip : public ::testing::TestWithParam<std::string> {};

TEST_P(TagRoundTrip, ComesBackAsTheSameTag) {
  const std::string& tag = GetParam();
  YamlMapping m;
  m.set("scalar", YamlValue(YamlTagged(tag, YamlValue("x"))));
  m.set("sequence", YamlValue(YamlTagged(tag, YamlValue(YamlSequence{YamlValue(1)}))));
  m.set("mapping", YamlValue(YamlTagged(tag, YamlValue(YamlMapping{}))));
  m.set(YamlValue(YamlTagged(tag, YamlValue("key"))), YamlValue(2));
  // A multi-line string and a long key on the way: libyaml writes the text.
  m.set(std::string(200, 'k'), YamlValue("two\nlines\n"));
  // A string holding what the writer uses to mark a tag while writing.
  m.set("look-alike", YamlValue("!vantrell-verbatim-0-0-"));
  for (const YamlValue& document : {YamlValue(m), YamlValue(YamlTagged(tag, YamlValue("root")))}) {
    auto text = emit_yaml(document);
    ASSERT_TRUE(text) << text.error().message();
    auto back = parse_yaml(*text);
    ASSERT_TRUE(back) << back.error().text() << "\n" << *text;
    EXPECT_EQ(*back, document) << *text;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, TagRoundTrip,
                         ::testing::Values("!custom", "!a,b", "!a[b]", "!x]", "![", "!a{b} c",
                                           "!ü,", "!a!b", "!50%", "tag:yaml.org,2002:binary",
                                           "tag:yaml.org,2002:x,y",
                                           "tag:example.com,2000:app/a,b"));

TEST(YamlWrite, VerbatimTagsOnlyWhereShorthandFails) {
  YamlMapping m;
  m.set("a", YamlValue(YamlTagged("!a,b", YamlValue("x"))));
  m.set("b", YamlValue(YamlTagged("!plain", YamlValue("y"))));
  m.set("c", YamlValue(YamlTagged("tag:yaml.org,2002:x[1]", YamlValue("z"))));
  EXPECT_EQ(*emit_yaml(m), "a: !<!a,b> x\nb: !plain y\nc: !<tag:yaml.org,2002:x[1]> z\n");
}

// A text that would grow beyond the limit is not finished, on the direct
// path and on libyaml's alike.
TEST(YamlWrite, StopsAtTheLimit) {
  YamlSequence items(1000, YamlValue("item"));
  for (const YamlValue& extra : {YamlValue(1), YamlValue("multi\nline\n")}) {
    YamlSequence with = items;
    with.push_back(extra);
    const YamlValue document(std::move(with));
    auto whole = emit_yaml(document);
    ASSERT_TRUE(whole);
    auto exact = emit_yaml(document, YamlWriteOptions{.max_bytes = whole->size()});
    ASSERT_TRUE(exact);
    EXPECT_EQ(*exact, *whole);
    EXPECT_FALSE(emit_yaml(document, YamlWriteOptions{.max_bytes = whole->size() - 1}));
    auto cut = emit_yaml(document, YamlWriteOptions{.max_bytes = whole->size() / 2});
    ASSERT_FALSE(cut);
    ASSERT_NE(cut.error().payload<YamlTextTooLong>(), nullptr);
    EXPECT_EQ(cut.error().payload<YamlTextTooLong>()->limit, whole->size() / 2);
  }
}

// Random documents of every kind of value, style, tag and key: each written
// text reads back as the same document.
TEST(YamlWrite, GeneratedDocumentsReadBack) {
  test_support::YamlDocumentGenerator generator(
      7151, {.pieces = {"a",
                        "Z",
                        "0",
                        " ",
                        ":",
                        ": ",
                        "#",
                        " #",
                        "-",
                        "- ",
                        "?",
                        ",",
                        "[",
                        "]",
                        "{",
                        "}",
                        "'",
                        "\"",
                        "\\",
                        "!",
                        "&",
                        "*",
                        "|",
                        ">",
                        "%",
                        "@",
                        "`",
                        ".",
                        "---",
                        "...",
                        "\t",
                        "香",
                        "😀",
                        "\xc2\xa0",
                        "\xc2\x85",
                        "\x7f",
                        "\x01",
                        "~",
                        "<<",
                        "true",
                        "1e3",
                        "\xef\xbb\xbf",
                        "\xe2\x80\xa8",
                        "\n",
                        "\r",
                        "  ",
                        "\n\n"},
             .max_pieces = 6,
             .styles = 6,
             .tags = {"!custom", "!a,b", "!a[b]", "!x y", "!ü", "!a!b", "!{x}",
                      "tag:yaml.org,2002:binary", "tag:example.com,2000:p,q"},
             .floats = true,
             .long_texts = true,
             .collection_keys = true});
  for (int i = 0; i < 2000; ++i) {
    const YamlValue document = generator.document();
    auto written = emit_yaml(document);
    ASSERT_TRUE(written) << i << ": " << written.error().message();
    auto back = parse_yaml(*written);
    ASSERT_TRUE(back) << i << ": " << back.error().text() << "\n" << *written;
    ASSERT_EQ(*back, document) << i << ":\n" << *written;
  }
}

TEST(YamlWrite, ScalarDocumentsAndEmptyCollections) {
  EXPECT_EQ(*emit_yaml(YamlValue()), "null\n");
  EXPECT_EQ(*emit_yaml(YamlValue(YamlMapping{})), "{}\n");
  EXPECT_EQ(*emit_yaml(YamlValue(YamlSequence{})), "[]\n");
  for (const YamlValue& v : {YamlValue("text"), YamlValue("true"), YamlValue(-3), YamlValue(2.5),
                             YamlValue("two\nlines\n\n")}) {
    auto text = emit_yaml(v);
    ASSERT_TRUE(text);
    auto back = parse_yaml(*text);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(*back, v) << *text;
    EXPECT_EQ(back->kind(), v.kind()) << *text;
  }
}

}  // namespace
