// Reply codecs of the controller: configuration, proxies, delays, providers,
// DNS answers and the reload body.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>

#include <fmt/format.h>

#include "client-core/controller/replies.hpp"

namespace vantrell::core::controller {
namespace {

using ::testing::StartsWith;

// Decodes `input` as T and describes the outcome: the record written back
// as compact JSON, or "error: " and the error's text.
template <class T>
std::string read_as(std::string_view input) {
  Result<T> decoded = decode_reply<T>(input);
  if (!decoded) return "error: " + decoded.error().message();
  auto written = encode_json(*decoded);
  return written ? *written : "unwritable: " + written.error().text();
}

struct Case {
  std::string name;
  std::function<std::string(std::string_view)> read;
  std::string input;
  std::string expected;  // the outcome, or its beginning when it is an error
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

class ReplyCodec : public ::testing::TestWithParam<Case> {};

TEST_P(ReplyCodec, Reads) {
  const Case& c = GetParam();
  std::string outcome = c.read(c.input);
  if (c.expected.starts_with("error: "))
    EXPECT_THAT(outcome, StartsWith(c.expected));
  else
    EXPECT_EQ(outcome, c.expected);
}

const std::string empty_proxy =
    R"({"type":"Direct","now":"","testUrl":"","expectedStatus":"","fixed":"","all":[],"history":[]})";

INSTANTIATE_TEST_SUITE_P(
    ConfigStatus, ReplyCodec,
    ::testing::Values(
        Case{"empty_object", read_as<ConfigStatus>, "{}", R"({"mode":"","tun":{"enable":false}})"},
        Case{"empty_array", read_as<ConfigStatus>, "[]", R"({"mode":"","tun":{"enable":false}})"},
        Case{"mode_only", read_as<ConfigStatus>, R"({"mode":"global"})",
             R"({"mode":"global","tun":{"enable":false}})"},
        Case{"tun_with_other_keys", read_as<ConfigStatus>,
             R"({"port":0,"mode":"rule","tun":{"enable":true,"stack":"mixed"}})",
             R"({"mode":"rule","tun":{"enable":true}})"},
        Case{"tun_null", read_as<ConfigStatus>, R"({"tun":null})",
             "error: invalid type: null, expected struct TunStatus"},
        Case{"tun_boolean", read_as<ConfigStatus>, R"({"tun":true})",
             "error: invalid type: boolean `true`, expected struct TunStatus"},
        Case{"mode_twice", read_as<ConfigStatus>, R"({"mode":"rule","mode":"global"})",
             "error: duplicate field `mode` at line 1 column 22"},
        Case{"trailing_text", read_as<ConfigStatus>, "{} x",
             "error: trailing characters at line 1 column 4"},
        Case{"empty_body", read_as<ConfigStatus>, "",
             "error: EOF while parsing a value at line 1 column 0"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Proxy, ReplyCodec,
    ::testing::Values(
        Case{"type_only", read_as<Proxy>, R"({"type":"Direct"})", empty_proxy},
        Case{"all_null", read_as<Proxy>, R"({"type":"Direct","all":null})", empty_proxy},
        Case{"now_null", read_as<Proxy>, R"({"now":null})",
             "error: invalid type: null, expected a string"},
        Case{"expected_status_number", read_as<Proxy>, R"({"expectedStatus":200})",
             "error: invalid type: integer `200`, expected a string"},
        Case{"key_in_other_case_skipped", read_as<Proxy>,
             R"({"type":"Direct","TestUrl":"http://x","URL":"y"})", empty_proxy},
        Case{
            "last_history_entry_kept_even_zero", read_as<Proxy>,
            R"({"type":"Direct","history":[{"time":"t1","delay":120},{"time":"t2","delay":0}]})",
            R"({"type":"Direct","now":"","testUrl":"","expectedStatus":"","fixed":"","all":[],"history":[{"delay":0}]})"},
        Case{
            "history_entry_without_delay", read_as<Proxy>,
            R"({"type":"Direct","history":[{"time":"t"}]})",
            R"({"type":"Direct","now":"","testUrl":"","expectedStatus":"","fixed":"","all":[],"history":[{"delay":0}]})"},
        Case{
            "history_written_back", read_as<Proxy>,
            R"({"type":"Direct","history":[{"delay":120}]})",
            R"({"type":"Direct","now":"","testUrl":"","expectedStatus":"","fixed":"","all":[],"history":[{"delay":120}]})"},
        Case{"history_empty", read_as<Proxy>, R"({"type":"Direct","history":[]})", empty_proxy},
        Case{"history_null", read_as<Proxy>, R"({"type":"Direct","history":null})", empty_proxy},
        Case{"history_object", read_as<Proxy>, R"({"history":{}})",
             "error: invalid type: map, expected a delay array or null"},
        Case{"history_string", read_as<Proxy>, R"({"history":"x"})",
             "error: invalid type: string \"x\", expected a delay array or null"},
        Case{"history_bad_element", read_as<Proxy>, R"({"history":[{"delay":-1}]})",
             "error: invalid value: integer `-1`, expected u32"},
        Case{
            "group", read_as<Proxy>,
            R"({"type":"URLTest","now":"b","testUrl":"https://t","expectedStatus":"204","fixed":"a","all":["a","b"],"udp":true})",
            R"({"type":"URLTest","now":"b","testUrl":"https://t","expectedStatus":"204","fixed":"a","all":["a","b"],"history":[]})"},
        Case{
            "array_form_short", read_as<Proxy>, R"(["Selector","a"])",
            R"({"type":"Selector","now":"a","testUrl":"","expectedStatus":"","fixed":"","all":[],"history":[]})"},
        Case{"array_form_too_long", read_as<Proxy>, R"(["","","","","",[],null,1])",
             "error: trailing characters"},
        Case{"all_twice", read_as<Proxy>, R"({"all":[],"all":[]})",
             "error: duplicate field `all`"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    MeasuredDelay, ReplyCodec,
    ::testing::Values(
        Case{"delay", read_as<MeasuredDelay>, R"({"delay":87,"extra":1})", R"({"delay":87})"},
        Case{"delay_zero", read_as<MeasuredDelay>, R"({"delay":0})", R"({"delay":0})"},
        Case{"array_form", read_as<MeasuredDelay>, "[7]", R"({"delay":7})"},
        Case{"fraction", read_as<MeasuredDelay>, R"({"delay":1.5})",
             "error: invalid type: floating point `1.5`, expected u32"},
        Case{"negative", read_as<MeasuredDelay>, R"({"delay":-1})",
             "error: invalid value: integer `-1`, expected u32"},
        Case{"too_large", read_as<MeasuredDelay>, R"({"delay":4294967296})",
             "error: invalid value: integer `4294967296`, expected u32"},
        Case{"largest", read_as<MeasuredDelay>, R"({"delay":4294967295})",
             R"({"delay":4294967295})"},
        Case{"missing", read_as<MeasuredDelay>, "{}",
             "error: missing field `delay` at line 1 column 2"},
        Case{"empty_array", read_as<MeasuredDelay>, "[]",
             "error: invalid length 0, expected struct MeasuredDelay with 1 element"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    ProxiesDocument, ReplyCodec,
    ::testing::Values(
        Case{
            "written_in_name_order", read_as<ProxiesDocument>,
            R"({"proxies":{"B":{"type":"Direct"},"A":{"type":"Reject"}}})",
            R"({"proxies":{"A":{"type":"Reject","now":"","testUrl":"","expectedStatus":"","fixed":"","all":[],"history":[]},"B":{"type":"Direct","now":"","testUrl":"","expectedStatus":"","fixed":"","all":[],"history":[]}}})"},
        Case{
            "repeated_name_keeps_later", read_as<ProxiesDocument>,
            R"({"proxies":{"A":{"type":"Direct"},"A":{"type":"Reject"}}})",
            R"({"proxies":{"A":{"type":"Reject","now":"","testUrl":"","expectedStatus":"","fixed":"","all":[],"history":[]}}})"},
        Case{"null", read_as<ProxiesDocument>, R"({"proxies":null})", R"({"proxies":{}})"},
        Case{"missing", read_as<ProxiesDocument>, "{}", R"({"proxies":{}})"},
        Case{"not_a_map", read_as<ProxiesDocument>, R"({"proxies":[]})",
             "error: invalid type: sequence, expected a map"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Providers, ReplyCodec,
    ::testing::Values(
        Case{"sorted_and_defaulted", read_as<Providers>,
             R"({"providers":{"b":{"proxies":[]},"a":{}}})",
             R"({"providers":{"a":{"proxies":[]},"b":{"proxies":[]}}})"},
        Case{
            "nodes", read_as<Providers>,
            R"({"providers":{"p":{"name":"p","vehicleType":"HTTP","proxies":[{"name":"n1","type":"Shadowsocks","history":[]}]}}})",
            R"({"providers":{"p":{"proxies":[{"name":"n1","type":"Shadowsocks"}]}}})"},
        Case{"repeated_provider_keeps_later", read_as<Providers>,
             R"({"providers":{"p":{"proxies":[{"name":"x","type":"t"}]},"p":{}}})",
             R"({"providers":{"p":{"proxies":[]}}})"},
        Case{"node_without_type", read_as<Providers>,
             R"({"providers":{"p":{"proxies":[{"name":"x"}]}}})", "error: missing field `type`"},
        Case{"providers_missing", read_as<Providers>, "{}", "error: missing field `providers`"},
        Case{"providers_null", read_as<Providers>, R"({"providers":null})",
             "error: invalid type: null, expected a map"},
        Case{"proxies_null", read_as<Providers>, R"({"providers":{"p":{"proxies":null}}})",
             "error: invalid type: null, expected a sequence"},
        Case{"empty_array", read_as<Providers>, "[]",
             "error: invalid length 0, expected struct Providers with 1 element"},
        Case{"node_empty_array", read_as<Providers>, R"({"providers":{"p":{"proxies":[[]]}}})",
             "error: invalid length 0, expected struct Node with 2 elements"},
        Case{"node_one_element", read_as<Providers>, R"({"providers":{"p":{"proxies":[["a"]]}}})",
             "error: invalid length 1, expected struct Node with 2 elements"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Sources, ReplyCodec,
    ::testing::Values(
        Case{
            "names_only", read_as<Sources>,
            R"({"providers":{"p":{"proxies":[{"name":"n1","type":"ss","history":[{"delay":3}]},["n2"]]}}})",
            R"({"providers":{"p":{"proxies":[{"name":"n1"},{"name":"n2"}]}}})"},
        Case{"node_without_name", read_as<Sources>,
             R"({"providers":{"p":{"proxies":[{"type":"ss"}]}}})", "error: missing field `name`"},
        Case{"providers_null", read_as<Sources>, R"({"providers":null})",
             "error: invalid type: null, expected a map"},
        Case{"empty_array", read_as<Sources>, "[]",
             "error: invalid length 0, expected struct Sources with 1 element"}),
    [](const auto& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    Answer, ReplyCodec,
    ::testing::Values(
        Case{"status_only", read_as<Answer>, R"({"Status":0})", R"({"Status":0,"Answer":[]})"},
        Case{
            "records", read_as<Answer>,
            R"({"Status":0,"Question":[{"name":"x.","type":1}],"Answer":[{"name":"x.","TTL":60,"type":1,"data":"192.0.2.1"}]})",
            R"({"Status":0,"Answer":[{"type":1,"data":"192.0.2.1"}]})"},
        Case{"status_missing", read_as<Answer>, R"({"Answer":[]})",
             "error: missing field `Status`"},
        Case{"status_too_large", read_as<Answer>, R"({"Status":70000})",
             "error: invalid value: integer `70000`, expected u16"},
        Case{"record_without_data", read_as<Answer>, R"({"Status":0,"Answer":[{"type":1}]})",
             "error: missing field `data`"},
        Case{"array_forms", read_as<Answer>, R"([3,[[28,"::1"]]])",
             R"({"Status":3,"Answer":[{"type":28,"data":"::1"}]})"}),
    [](const auto& info) { return info.param.name; });

TEST(ReloadPayload, WritesOneMemberWithTheTextEscaped) {
  EXPECT_EQ(encode_json(ReloadPayload{""}).value(), R"({"payload":""})");
  EXPECT_EQ(encode_json(ReloadPayload{"mode: \"rule\"\nport: 1\n"}).value(),
            R"({"payload":"mode: \"rule\"\nport: 1\n"})");
}

TEST(ProxiesDocument, RoundTripsThroughItsWrittenForm) {
  ProxiesDocument document;
  document.proxies["GLOBAL"] = Proxy{"Selector", "auto", "", "", "", {"auto", "DIRECT"}, 15};
  document.proxies["auto"] = Proxy{"URLTest", "a", "https://t", "204", "", {"a"}, std::nullopt};
  std::string written = encode_json(document).value();
  EXPECT_EQ(decode_reply<ProxiesDocument>(written).value(), document);
}

}  // namespace
}  // namespace vantrell::core::controller

namespace vantrell::core::controller {
namespace {

// Texts repeated across one proxies reply are stored once; a second decode
// starts with a fresh table.
TEST(ProxiesDocumentTexts, RepeatedTextsShareStorageWithinOneReply) {
  std::string body = R"({"proxies":{"hk-1":{"type":"Shadowsocks"},"hk-2":{"type":"Shadowsocks"},)"
                     R"("auto":{"type":"URLTest","now":"hk-1","all":["hk-1","hk-2"]}}})";
  auto first = decode_reply<ProxiesDocument>(body);
  ASSERT_TRUE(first) << first.error().chain_text();
  const auto& proxies = first->proxies;
  const Proxy& group = proxies.at("auto");
  auto key = proxies.find("hk-1")->first;
  EXPECT_TRUE(key.same_storage(group.now));
  EXPECT_TRUE(key.same_storage(group.all[0]));
  EXPECT_TRUE(proxies.at("hk-1").type.same_storage(proxies.at("hk-2").type));

  auto second = decode_reply<ProxiesDocument>(body);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_FALSE(second->proxies.at("auto").now.same_storage(group.now));
}

}  // namespace
}  // namespace vantrell::core::controller

namespace vantrell::core::controller {
namespace {

// A reply with far more distinct names than the table of recent texts holds:
// every text still reads exactly, texts that recur throughout still share
// one storage, and the streamed decode gives the same document.
TEST(ProxiesDocumentTexts, ManyDistinctTextsReadExactlyAndRecurringOnesShare) {
  constexpr int nodes = 20000;
  std::string body = R"({"proxies":{)";
  for (int i = 0; i < nodes; ++i) {
    body += fmt::format(R"("node-{:05}":{{"type":"Shadowsocks","testUrl":"https://t.test/{}"}},)",
                        i, i % 3);
  }
  body += R"("~group":{"type":"Selector","now":"node-00007","all":[)";
  for (int i = 0; i < nodes; i += 97)
    body += fmt::format(R"({}"node-{:05}")", i ? "," : "", i);
  body += "]}}}";

  auto doc = decode_reply<ProxiesDocument>(body);
  ASSERT_TRUE(doc) << doc.error().chain_text();
  ASSERT_EQ(doc->proxies.size(), static_cast<std::size_t>(nodes + 1));
  int i = 0;
  for (const auto& [name, proxy] : doc->proxies) {
    if (i == nodes) break;
    ASSERT_EQ(name.view(), fmt::format("node-{:05}", i));
    ASSERT_EQ(proxy.test_url.view(), fmt::format("https://t.test/{}", i % 3));
    ++i;
  }
  const Proxy& first = doc->proxies.begin()->second;
  const Proxy& last = std::prev(doc->proxies.end(), 2)->second;
  EXPECT_TRUE(first.type.same_storage(last.type));
  const Proxy& group = doc->proxies.at("~group");
  ASSERT_EQ(group.all.size(), static_cast<std::size_t>((nodes + 96) / 97));
  for (std::size_t k = 0; k < group.all.size(); ++k)
    ASSERT_EQ(group.all[k].view(), fmt::format("node-{:05}", k * 97));
  EXPECT_EQ(group.now.view(), "node-00007");

  // The same document read a piece at a time, without a declared length.
  struct Pieces final : codec::ByteSource {
    std::string_view rest;
    std::size_t read(char* buffer, std::size_t capacity) override {
      std::size_t n = std::min({capacity, rest.size(), std::size_t{1000}});
      std::memcpy(buffer, rest.data(), n);
      rest.remove_prefix(n);
      return n;
    }
  } pieces;
  pieces.rest = body;
  auto streamed = decode_reply_from<ProxiesDocument>(pieces);
  ASSERT_TRUE(streamed) << streamed.error().chain_text();
  EXPECT_EQ(*streamed, *doc);
}

TEST(SharedTexts, CopiesShareAndOutliveTheirScope) {
  SharedText kept;
  {
    InternScope scope;
    SharedText a = intern_text("Shadowsocks");
    SharedText b = intern_text(std::string("Shadow") + "socks");
    EXPECT_TRUE(a.same_storage(b));
    kept = b;
    SharedText moved = std::move(a);
    EXPECT_TRUE(a.empty());
    EXPECT_TRUE(moved.same_storage(kept));
    moved = moved;  // NOLINT: assignment to itself keeps the text
    EXPECT_EQ(moved.view(), "Shadowsocks");
    moved = std::move(moved);  // NOLINT
    EXPECT_EQ(moved.view(), "Shadowsocks");
  }
  EXPECT_EQ(kept.view(), "Shadowsocks");
  EXPECT_EQ(kept.size(), 11u);
  // Outside a scope every text has its own storage.
  EXPECT_FALSE(intern_text("x").same_storage(intern_text("x")));
  EXPECT_TRUE(intern_text("").empty());
  EXPECT_EQ(SharedText(std::string_view("a\0b", 3)).view(), std::string_view("a\0b", 3));
}

}  // namespace
}  // namespace vantrell::core::controller
