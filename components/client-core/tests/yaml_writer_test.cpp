#include <gtest/gtest.h>

#include <string>

#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_writer.hpp"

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
