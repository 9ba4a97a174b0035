// The rules reply and the four readings of the connections reply.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "client-core/controller/connections.hpp"

namespace vantrell::core::controller {
namespace {

using ::testing::ElementsAre;
using ::testing::StartsWith;

// One description per reading, so that a table row can name what each of
// them makes of the same reply.
std::string full(std::string_view body) {
  auto r = decode_reply<ConnectionsDocument>(body);
  if (!r) return "error: " + r.error().message();
  std::string ids;
  for (const auto& c : r->connections)
    ids += (ids.empty() ? "" : ",") + c.id;
  return fmt::format("up={} down={} ids=[{}]", r->upload_total, r->download_total, ids);
}

std::string sampled(std::string_view body) {
  auto r = decode_reply<ConnectionSummary>(body);
  if (!r) return "error: " + r.error().message();
  std::string ids;
  for (const auto& c : r->connections.records)
    ids += (ids.empty() ? "" : ",") + c.id;
  return fmt::format("up={} down={} ids=[{}] count={}", r->upload_total, r->download_total, ids,
                     r->connections.count);
}

std::string counted(std::string_view body) {
  auto r = decode_reply<ConnectionStats>(body);
  if (!r) return "error: " + r.error().message();
  return fmt::format("up={} down={} count={}", r->upload_total, r->download_total, r->connections);
}

std::string guarded(std::string_view body) {
  std::string seen;
  int arrays = 0;
  GuardConnectionHandler handler{
      [&] { ++arrays; }, [&](GuardConnection&& c) { seen += (seen.empty() ? "" : ",") + c.id; }};
  auto r = read_guard_connections(body, handler);
  if (!r) return "error: " + r.error().message();
  return fmt::format("arrays={} ids=[{}]", arrays, seen);
}

std::string ten_connections() {
  std::string list;
  for (int i = 0; i < 10; ++i)
    list += fmt::format(R"({}{{"id":"c{}"}})", i ? "," : "", i);
  return R"({"uploadTotal":5,"downloadTotal":7,"connections":[)" + list + "]}";
}

struct Row {
  std::string name;
  std::string body;
  std::string full, sampled, counted, guarded;  // expected outcomes (error prefixes allowed)
};

void PrintTo(const Row& r, std::ostream* os) {
  *os << r.name;
}

void expect_outcome(const std::string& outcome, const std::string& expected) {
  if (expected.starts_with("error: "))
    EXPECT_THAT(outcome, StartsWith(expected));
  else
    EXPECT_EQ(outcome, expected);
}

class ConnectionsReadings : public ::testing::TestWithParam<Row> {};

TEST_P(ConnectionsReadings, EachReadingOfTheSameReply) {
  const Row& r = GetParam();
  SCOPED_TRACE(r.body);
  expect_outcome(full(r.body), r.full);
  expect_outcome(sampled(r.body), r.sampled);
  expect_outcome(counted(r.body), r.counted);
  expect_outcome(guarded(r.body), r.guarded);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ConnectionsReadings,
    ::testing::Values(
        Row{"null_list", R"({"connections":null})", "up=0 down=0 ids=[]",
            "up=0 down=0 ids=[] count=0", "up=0 down=0 count=0", "arrays=1 ids=[]"},
        Row{"empty_object", "{}", "up=0 down=0 ids=[]", "up=0 down=0 ids=[] count=0",
            "up=0 down=0 count=0", "arrays=0 ids=[]"},
        Row{"ten", ten_connections(), "up=5 down=7 ids=[c0,c1,c2,c3,c4,c5,c6,c7,c8,c9]",
            "up=5 down=7 ids=[c0,c1,c2,c3] count=10", "up=5 down=7 count=10",
            "error: missing field `metadata`"},
        Row{"elements_of_any_kind", R"({"connections":[1,"x",{}]})",
            "error: invalid type: integer `1`, expected struct Connection",
            "error: invalid type: integer `1`, expected struct Connection", "up=0 down=0 count=3",
            "error: invalid type: integer `1`, expected struct Connection"},
        Row{"fifth_without_id",
            R"({"connections":[{"id":"a"},{"id":"b"},{"id":"c"},{"id":"d"},{"upload":1}]})",
            "error: missing field `id`", "up=0 down=0 ids=[a,b,c,d] count=5", "up=0 down=0 count=5",
            "error: missing field `metadata`"},
        Row{"first_without_id", R"({"connections":[{"upload":1}]})", "error: missing field `id`",
            "error: missing field `id`", "up=0 down=0 count=1", "error: missing field `id`"},
        Row{"list_is_object", R"({"connections":{}})",
            "error: invalid type: map, expected a sequence",
            "error: invalid type: map, expected a connection array or null",
            "error: invalid type: map, expected a connection array or null",
            "error: invalid type: map, expected core connections"},
        Row{"reply_is_array", "[]", "up=0 down=0 ids=[]", "up=0 down=0 ids=[] count=0",
            "up=0 down=0 count=0", "error: invalid type: sequence, expected connections object"},
        Row{"reply_is_string", R"("x")",
            "error: invalid type: string \"x\", expected struct Document",
            "error: invalid type: string \"x\", expected struct Document",
            "error: invalid type: string \"x\", expected struct ConnectionStats",
            "error: invalid type: string \"x\", expected connections object"},
        Row{"negative_total", R"({"uploadTotal":-1})",
            "error: invalid value: integer `-1`, expected u64",
            "error: invalid value: integer `-1`, expected u64",
            "error: invalid value: integer `-1`, expected u64", "arrays=0 ids=[]"},
        Row{"guard_only_element",
            R"({"total":3,"connections":[{"id":"g1","metadata":{"host":"h"}}]})",
            "up=0 down=0 ids=[g1]", "up=0 down=0 ids=[g1] count=1", "up=0 down=0 count=1",
            "arrays=1 ids=[g1]"},
        Row{"guard_two_lists",
            R"({"connections":[{"id":"a","metadata":{}}],"connections":[{"id":"b","metadata":[]}]})",
            "error: duplicate field `connections`", "error: duplicate field `connections`",
            "error: duplicate field `connections`", "arrays=2 ids=[a,b]"},
        Row{"syntax_error", R"({"connections":[)", "error: EOF while parsing a list",
            "error: EOF while parsing a list", "error: EOF while parsing a list",
            "error: EOF while parsing a list"}),
    [](const auto& info) { return info.param.name; });

std::string connection(std::string_view body) {
  auto r = decode_reply<Connection>(body);
  if (!r) return "error: " + r.error().message();
  return encode_json(*r).value();
}

struct ConnectionCase {
  std::string name;
  std::string body;
  std::string expected;
};

void PrintTo(const ConnectionCase& c, std::ostream* os) {
  *os << c.name;
}

class ConnectionRecord : public ::testing::TestWithParam<ConnectionCase> {};

TEST_P(ConnectionRecord, ReadsAndWritesBack) {
  expect_outcome(connection(GetParam().body), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Fields, ConnectionRecord,
    ::testing::Values(
        ConnectionCase{
            "id_only", R"({"id":"c1"})",
            R"({"id":"c1","metadata":{"host":"","sniffHost":"","destinationIP":"","destinationPort":"","network":"","process":""},"upload":0,"download":0,"chains":[],"rule":"","rulePayload":"","start":""})"},
        ConnectionCase{
            "full",
            R"({"id":"c2","metadata":{"network":"udp","type":"Tun","host":"a.test","sniffHost":"s","destinationIP":"192.0.2.1","destinationPort":"443","process":"p","uid":1},"upload":18446744073709551615,"download":3,"chains":["n1","G"],"rule":"Match","rulePayload":"","start":"2024-01-01T00:00:00Z"})",
            R"({"id":"c2","metadata":{"host":"a.test","sniffHost":"s","destinationIP":"192.0.2.1","destinationPort":"443","network":"udp","process":"p"},"upload":18446744073709551615,"download":3,"chains":["n1","G"],"rule":"Match","rulePayload":"","start":"2024-01-01T00:00:00Z"})"},
        ConnectionCase{
            "network_other_case_kept", R"({"id":"c","metadata":{"network":"UDP"}})",
            R"({"id":"c","metadata":{"host":"","sniffHost":"","destinationIP":"","destinationPort":"","network":"UDP","process":""},"upload":0,"download":0,"chains":[],"rule":"","rulePayload":"","start":""})"},
        ConnectionCase{
            "network_other_name_kept", R"({"id":"c","metadata":{"network":"quic"}})",
            R"({"id":"c","metadata":{"host":"","sniffHost":"","destinationIP":"","destinationPort":"","network":"quic","process":""},"upload":0,"download":0,"chains":[],"rule":"","rulePayload":"","start":""})"},
        ConnectionCase{"network_number", R"({"id":"c","metadata":{"network":6}})",
                       "error: invalid type: integer `6`, expected a network name"},
        ConnectionCase{"port_number", R"({"id":"c","metadata":{"destinationPort":443}})",
                       "error: invalid type: integer `443`, expected a string"},
        ConnectionCase{"host_null", R"({"id":"c","metadata":{"host":null}})",
                       "error: invalid type: null, expected a string"},
        ConnectionCase{"metadata_null", R"({"id":"c","metadata":null})",
                       "error: invalid type: null, expected struct Metadata"},
        ConnectionCase{
            "chains_null", R"({"id":"c","chains":null})",
            R"({"id":"c","metadata":{"host":"","sniffHost":"","destinationIP":"","destinationPort":"","network":"","process":""},"upload":0,"download":0,"chains":[],"rule":"","rulePayload":"","start":""})"},
        ConnectionCase{"upload_negative", R"({"id":"c","upload":-1})",
                       "error: invalid value: integer `-1`, expected u64"},
        ConnectionCase{"upload_fraction", R"({"id":"c","upload":1.0})",
                       "error: invalid type: floating point `1.0`, expected u64"},
        ConnectionCase{"empty_array", "[]",
                       "error: invalid length 0, expected struct Connection with 8 elements"},
        ConnectionCase{
            "array_form_short", R"(["c",{},1])",
            R"({"id":"c","metadata":{"host":"","sniffHost":"","destinationIP":"","destinationPort":"","network":"","process":""},"upload":1,"download":0,"chains":[],"rule":"","rulePayload":"","start":""})"},
        ConnectionCase{"id_twice", R"({"id":"a","id":"a"})", "error: duplicate field `id`"}),
    [](const auto& info) { return info.param.name; });

TEST(ConnectionsDocument, WrittenRecordReadsBackEqual) {
  ConnectionsDocument document{10, 20, {}};
  Connection c;
  c.id = "x";
  c.metadata.network = NetworkName::from_text("tcp");
  c.metadata.host = "h\"q";
  c.chains = {"a", "b"};
  document.connections = {c, Connection{"y", {}, 1, 2, {}, "r", "p", "s"}};
  EXPECT_EQ(decode_reply<ConnectionsDocument>(encode_json(document).value()).value(), document);
}

TEST(GuardReading, LeanRecordsAndTheirRules) {
  std::vector<GuardConnection> seen;
  GuardConnectionHandler handler{{}, [&](GuardConnection&& c) { seen.push_back(std::move(c)); }};
  ASSERT_TRUE(read_guard_connections(
      R"({"connections":[{"id":"g","chains":["n"],"rule":"DOMAIN","rulePayload":"x","metadata":{"network":"tcp","type":"Tun","host":"h","sniffHost":"s","destinationIP":"1.1.1.1","destinationPort":"443"}}]})",
      handler));
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0],
            (GuardConnection{"g", {"n"}, "DOMAIN", "x", {"tcp", "Tun", "h", "s", "1.1.1.1"}}));

  auto chains_null = read_guard_connections(
      R"({"connections":[{"id":"g","chains":null,"metadata":{}}]})", handler);
  EXPECT_THAT(chains_null.error().message(), StartsWith("invalid type: null, expected a sequence"));
  auto short_array = read_guard_connections(R"({"connections":[["c1"]]})", handler);
  EXPECT_THAT(short_array.error().message(),
              StartsWith("invalid length 4, expected struct Connection with 5 elements"));
  auto empty_array = read_guard_connections(R"({"connections":[[]]})", handler);
  EXPECT_THAT(empty_array.error().message(),
              StartsWith("invalid length 0, expected struct Connection with 5 elements"));
}

TEST(GuardReading, HandsEachConnectionOverBeforeReadingTheNext) {
  std::vector<std::string> seen;
  GuardConnectionHandler handler{{}, [&](GuardConnection&& c) { seen.push_back(c.id); }};
  auto r = read_guard_connections(
      R"({"connections":[{"id":"a","metadata":{}},{"id":"b","metadata":{}},{"id":"c"}]})", handler);
  EXPECT_FALSE(r);
  EXPECT_THAT(seen, ElementsAre("a", "b"));
}

struct RulesCase {
  std::string name, body, expected;
};
void PrintTo(const RulesCase& c, std::ostream* os) {
  *os << c.name;
}
class RulesReply : public ::testing::TestWithParam<RulesCase> {};

TEST_P(RulesReply, Reads) {
  auto r = decode_reply<RulesDocument>(GetParam().body);
  expect_outcome(r ? encode_json(*r).value() : "error: " + r.error().message(),
                 GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, RulesReply,
    ::testing::Values(
        RulesCase{"null", R"({"rules":null})", R"({"rules":[]})"},
        RulesCase{"missing", "{}", R"({"rules":[]})"},
        RulesCase{
            "in_core_order",
            R"({"rules":[{"type":"DomainSuffix","payload":"b.test","proxy":"DIRECT","size":-1},{"type":"Match","payload":"","proxy":"G"}]})",
            R"({"rules":[{"type":"DomainSuffix","payload":"b.test","proxy":"DIRECT"},{"type":"Match","payload":"","proxy":"G"}]})"},
        RulesCase{"without_proxy", R"({"rules":[{"type":"Match"}]})",
                  R"({"rules":[{"type":"Match","payload":"","proxy":""}]})"},
        RulesCase{"type_null", R"({"rules":[{"type":null}]})",
                  "error: invalid type: null, expected a string"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantrell::core::controller
