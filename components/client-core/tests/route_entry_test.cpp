#include "client-core/runtime/route_entry.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "client-core/claude/route_observation.hpp"
#include "client-core/codec/json.hpp"

namespace vantrell::core {
namespace {

using namespace std::chrono;

// 2024-05-06T07:08:09Z
const system_clock::time_point kNow = system_clock::time_point(seconds(1714979289));

// One log stream line carrying `payload`, JSON-escaped by the writer.
std::string line(std::string_view payload) {
  std::string out = R"({"type":"info","payload":)";
  out += *encode_json(std::string(payload));
  out += "}\n";
  return out;
}

struct Case {
  const char* name;
  std::string payload;
  std::optional<Route> route;  // host, rule, chain, outcome; time is kNow
};

std::string case_name(const testing::TestParamInfo<Case>& info) {
  return info.param.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

Route routed(std::string host, std::string rule, std::string chain) {
  return {std::move(host), std::move(rule), std::move(chain), "2024-05-06T07:08:09+00:00",
          "内核已选路"};
}

Route dial_failed(std::string host, std::string rule, std::string chain) {
  return {std::move(host), std::move(rule), std::move(chain), "2024-05-06T07:08:09+00:00",
          "连接失败"};
}

class ParseRouteEntry : public testing::TestWithParam<Case> {};

TEST_P(ParseRouteEntry, Reads) {
  EXPECT_EQ(parse_route_entry(line(GetParam().payload), kNow), GetParam().route);
}

INSTANTIATE_TEST_SUITE_P(
    LineForms, ParseRouteEntry,
    testing::Values(
        Case{"match_rule",
             "[TCP] 198.18.0.1:51234 --> claude.ai:443 match DomainSuffix(claude.ai) using "
             "Claude[JP 01]",
             routed("claude.ai", "DomainSuffix(claude.ai)", "Claude[JP 01]")},
        Case{"subdomain_trailing_dot_port_plus",
             "[TCP] 198.18.0.1:1 --> API.Anthropic.com..:+443 match GeoSite(x) using Proxy",
             routed("API.Anthropic.com", "GeoSite(x)", "Proxy")},
        Case{"related_domain", "[TCP] a:1 --> cdn.claudeusercontent.com:443 using GLOBAL",
             routed("cdn.claudeusercontent.com", "模式路由", "GLOBAL")},
        Case{"mode_route", "[UDP] 10.0.0.2:5000 --> claude.ai:443 using DIRECT",
             routed("claude.ai", "模式路由", "DIRECT")},
        Case{"no_rule_matched",
             "[UDP] 10.0.0.2:5000 --> claude.ai:443 doesn't match any rule using DIRECT",
             routed("claude.ai", "未匹配规则", "DIRECT")},
        Case{"dial_error_with_match",
             "[TCP] dial Claude[JP 01] (match DomainSuffix(claude.ai)) 198.18.0.1:5 --> "
             "claude.ai:443 error: connect failed",
             dial_failed("claude.ai", "DomainSuffix(claude.ai)", "Claude[JP 01]")},
        Case{"dial_error_without_match",
             "[TCP] dial Proxy 198.18.0.1:5 --> claude.ai:443 error: i/o timeout",
             dial_failed("claude.ai", "未提供匹配规则", "实际线路未确认")},
        Case{"dial_error_unclosed_match",
             "[TCP] dial Proxy (match Foo 1.2.3.4:5 --> claude.ai:443 error: x", std::nullopt},
        Case{"error_without_dial", "[TCP] 198.18.0.1:5 --> claude.ai:443 error: refused",
             std::nullopt},
        Case{"match_without_using", "[TCP] a:1 --> claude.ai:443 match Foo", std::nullopt},
        Case{"unknown_tail", "[TCP] a:1 --> claude.ai:443 closed", std::nullopt},
        Case{"no_tail", "[TCP] a:1 --> claude.ai:443", std::nullopt},
        Case{"other_domain", "[TCP] a:1 --> example.com:443 match Foo using Bar", std::nullopt},
        Case{"look_alike_domain", "[TCP] a:1 --> notclaude.ai:443 match Foo using Bar",
             std::nullopt},
        Case{"ip_target", "[TCP] a:1 --> 160.79.104.10:443 match Foo using Bar", std::nullopt},
        Case{"port_zero", "[TCP] a:1 --> claude.ai:0 match Foo using Bar", std::nullopt},
        Case{"port_too_large", "[TCP] a:1 --> claude.ai:65536 match Foo using Bar", std::nullopt},
        Case{"port_six_digits", "[TCP] a:1 --> claude.ai:000443 match Foo using Bar", std::nullopt},
        Case{"port_max", "[TCP] a:1 --> claude.ai:65535 match Foo using Bar",
             routed("claude.ai", "Foo", "Bar")},
        Case{"no_port", "[TCP] a:1 --> claude.ai match Foo using Bar", std::nullopt},
        Case{"bad_host_byte", "[TCP] a:1 --> x_y.claude.ai:443 match Foo using Bar", std::nullopt},
        Case{"no_arrow", "[TCP] claude.ai:443 match Foo using Bar", std::nullopt},
        Case{"other_protocol", "[ICMP] a:1 --> claude.ai:443 match Foo using Bar", std::nullopt},
        Case{"tab_in_chain", "[TCP] a:1 --> claude.ai:443 match Foo using Bar\tBaz", std::nullopt},
        Case{"c1_control_in_rule", "[TCP] a:1 --> claude.ai:443 match Foo\u0085 using Bar",
             std::nullopt},
        Case{"delete_in_rule", "[TCP] a:1 --> claude.ai:443 match Foo\x7f using Bar",
             std::nullopt}),
    case_name);

TEST(ParseRouteEntryLine, MalformedLines) {
  EXPECT_FALSE(parse_route_entry("not json", kNow));
  EXPECT_FALSE(parse_route_entry("", kNow));
  EXPECT_FALSE(parse_route_entry(R"({"type":"info"})", kNow));
  EXPECT_FALSE(parse_route_entry(R"({"payload":42})", kNow));
  EXPECT_FALSE(parse_route_entry(
      R"({"payload":"[TCP] a:1 --> claude.ai:443 using X","payload":"[TCP] a:1 --> claude.ai:443 using X"})",
      kNow));
  EXPECT_FALSE(parse_route_entry(R"({"payload":"[TCP] a:1 --> claude.ai:443 using X"} x)", kNow));
  EXPECT_TRUE(
      parse_route_entry(R"({"payload":"[TCP] a:1 --> claude.ai:443 using X","x":[1]})", kNow));
}

TEST(ParseRouteEntryLine, LongRuleAndChainAreCutToCharacters) {
  std::string rule;
  for (int i = 0; i < 600; ++i)
    rule += "规";
  const std::string chain(700, 'c');
  const auto route = parse_route_entry(
      line("[TCP] a:1 --> claude.ai:443 match " + rule + " using " + chain), kNow);
  ASSERT_TRUE(route);
  EXPECT_EQ(route->rule.size(), 512u * 3);
  EXPECT_EQ(route->chain, std::string(512, 'c'));
}

TEST(ParseRouteEntryLine, HostLengthLimit) {
  std::string host;
  while (host.size() + 10 < 253)
    host += "a.";
  host += "claude.ai";  // 253 bytes or fewer
  while (host.size() < 253)
    host.insert(0, "b");
  ASSERT_EQ(host.size(), 253u);
  EXPECT_TRUE(parse_route_entry(line("[TCP] a:1 --> " + host + ":443 using X"), kNow));
  EXPECT_FALSE(parse_route_entry(line("[TCP] a:1 --> b" + host + ":443 using X"), kNow));
}

TEST(Rfc3339, FractionDigitsAsNeeded) {
  const auto t = system_clock::time_point(seconds(1714979289));
  EXPECT_EQ(rfc3339_utc(t), "2024-05-06T07:08:09+00:00");
  EXPECT_EQ(rfc3339_utc(t + milliseconds(120)), "2024-05-06T07:08:09.120+00:00");
  EXPECT_EQ(rfc3339_utc(t + microseconds(1500)), "2024-05-06T07:08:09.001500+00:00");
  EXPECT_EQ(rfc3339_utc(t + nanoseconds(7)), "2024-05-06T07:08:09.000000007+00:00");
}

TEST(RouteObservation, SnapshotOnlyWhenChanged) {
  SharedRouteList list;
  EXPECT_FALSE(route_snapshot_if_changed(list, 0));

  EXPECT_TRUE(observe_route_line(list, line("[TCP] a:1 --> claude.ai:443 using X")));
  EXPECT_FALSE(observe_route_line(list, line("[TCP] a:1 --> example.com:443 using X")));
  EXPECT_TRUE(observe_route_line(
      list, line("[TCP] dial P (match R) a:1 --> claude.ai:443 error: timeout")));

  auto snapshot = route_snapshot_if_changed(list, 0);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->routes.size(), 2u);
  EXPECT_EQ(snapshot->routes[1].outcome, "连接失败");
  EXPECT_EQ(snapshot->total, 2u);
  EXPECT_EQ(snapshot->failed, 1u);
  EXPECT_FALSE(route_snapshot_if_changed(list, snapshot->token));
}

TEST(RouteObservation, KeepsTheNewestRoutesAndDropsLongLines) {
  SharedRouteList list;
  for (int i = 1; i <= 40; ++i) {
    store_route(list, routed("claude.ai", "R" + std::to_string(i), "C"));
  }
  const auto snapshot = route_snapshot_if_changed(list, 0);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->routes.size(), 32u);
  EXPECT_EQ(snapshot->routes.front().rule, "R9");
  EXPECT_EQ(snapshot->routes.back().rule, "R40");
  EXPECT_EQ(snapshot->total, 40u);

  std::string payload = "[TCP] a:1 --> claude.ai:443 using ";
  payload += std::string(70000, 'x');
  EXPECT_FALSE(observe_route_line(list, line(payload)));
  EXPECT_FALSE(route_snapshot_if_changed(list, snapshot->token));
}

}  // namespace
}  // namespace vantrell::core
