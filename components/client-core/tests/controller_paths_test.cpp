// Controller addresses, the status error text, and the pure steps of the
// operations: provider lookup, group test names and the DNS answer filter.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>
#include <vector>

#include "client-core/controller/operations.hpp"

namespace vantrell::core::controller {
namespace {

using ::testing::ElementsAre;

struct PathCase {
  std::string name;
  std::vector<std::string> segments;
  std::string path;
};
void PrintTo(const PathCase& c, std::ostream* os) {
  *os << c.name;
}
class ControllerPath : public ::testing::TestWithParam<PathCase> {};

ControllerUrl joined(const std::vector<std::string>& s) {
  ControllerUrl base{"127.0.0.1", 9090, "/", ""};
  switch (s.size()) {
    case 1:
      return url_with_segments(base, {s[0]});
    case 2:
      return url_with_segments(base, {s[0], s[1]});
    case 3:
      return url_with_segments(base, {s[0], s[1], s[2]});
    default:
      return url_with_segments(base, {});
  }
}

TEST_P(ControllerPath, JoinsEncodedSegments) {
  EXPECT_EQ(joined(GetParam().segments).path, GetParam().path);
}

INSTANTIATE_TEST_SUITE_P(
    Segments, ControllerPath,
    ::testing::Values(
        PathCase{"plain", {"proxies", "GLOBAL"}, "/proxies/GLOBAL"},
        PathCase{"group_with_slash", {"proxies", "Auto / HK"}, "/proxies/Auto%20%2F%20HK"},
        PathCase{"blank_and_slash", {"proxies", "a b/c"}, "/proxies/a%20b%2Fc"},
        PathCase{"dot_dot_skipped", {"connections", "..", "x"}, "/connections/x"},
        PathCase{"dot_skipped", {"connections", ".", "x"}, "/connections/x"},
        PathCase{"three_dots_kept", {"proxies", "..."}, "/proxies/..."},
        PathCase{"tabs_and_breaks_removed", {"proxies", "a\tb\nc\rd"}, "/proxies/abcd"},
        PathCase{"breaks_around_dots", {"proxies", ".\n.", "x"}, "/proxies/x"},
        PathCase{"reserved_bytes", {"\"#<>?^`{}%\\"}, "/%22%23%3C%3E%3F%5E%60%7B%7D%25%5C"},
        PathCase{"kept_punctuation", {"~!$&'()*+,;=:@[]|"}, "/~!$&'()*+,;=:@[]|"},
        PathCase{"control_and_delete", {std::string("a\x01\x7f", 3)}, "/a%01%7F"},
        PathCase{"non_ascii", {"proxies", "香港 01"}, "/proxies/%E9%A6%99%E6%B8%AF%2001"},
        PathCase{"no_segments", {}, "/"}),
    [](const auto& info) { return info.param.name; });

TEST(ControllerUrl, QueryPairsAreFormEncodedInOrder) {
  ControllerUrl url{"127.0.0.1", 9090, "/proxies/a/delay", ""};
  url.append_query_pair("url", "https://x.test/generate 204?a=b&c");
  url.append_query_pair("timeout", "5000");
  url.append_query_pair("expected", "");
  EXPECT_EQ(url.target(),
            "/proxies/a/delay?url=https%3A%2F%2Fx.test%2Fgenerate+204%3Fa%3Db%26c&timeout=5000&"
            "expected=");
  EXPECT_EQ(url.text(), "http://127.0.0.1:9090" + url.target());
  EXPECT_EQ(form_encode("*-._~ 香"), "*-._%7E+%E9%A6%99");
}

TEST(ControllerStatusError, ReadsAsStatusAndReasonPhrase) {
  EXPECT_EQ(api_response_error(404).message(), "mihomo API 返回 404 Not Found");
  EXPECT_EQ(api_response_error(401).message(), "mihomo API 返回 401 Unauthorized");
  EXPECT_EQ(api_response_error(302).message(), "mihomo API 返回 302 Found");
  EXPECT_EQ(api_response_error(599).message(), "mihomo API 返回 599 <unknown status code>");
  Error e = api_response_error(503).context("outer");
  ASSERT_NE(e.payload<ControllerStatusError>(), nullptr);
  EXPECT_EQ(e.payload<ControllerStatusError>()->status, 503);
}

TEST(FindProvider, MatchesNamesExactlyAndRefusesDuplicates) {
  Providers providers{{{"p1", Provider{{{"a", "Shadowsocks"}, {"B", "Trojan"}}}},
                       {"p2", Provider{{{"c", "Vmess"}}}}}};
  EXPECT_EQ(find_provider(providers, "c").value(), (ProviderMatch{"p2", {"c", "Vmess"}}));
  EXPECT_EQ(find_provider(providers, "b").value(), std::nullopt);

  Providers twice{
      {{"p1", Provider{{{"a", "Shadowsocks"}}}}, {"p2", Provider{{{"a", "Shadowsocks"}}}}}};
  EXPECT_EQ(find_provider(twice, "a").error().message(),
            "代理集合中存在同名节点，请改名后再开启 Claude 保护");
  Providers inside_one{{{"p1", Provider{{{"a", "x"}, {"a", "x"}}}}}};
  EXPECT_FALSE(find_provider(inside_one, "a"));
}

TEST(GroupTestNames, AutomaticGroupsAreTestedByTheirOwnName) {
  ProxiesDocument d;
  d.proxies["auto"] = Proxy{"URLTest", "a", "", "", "", {"a", "b"}, {}};
  d.proxies["fallback"] = Proxy{"Fallback", "", "", "", "", {"b"}, {}};
  d.proxies["select"] = Proxy{"Selector", "b", "", "", "", {"b", "a", "DIRECT"}, {}};
  d.proxies["empty"] = Proxy{"Selector", "", "", "", "", {}, {}};
  d.proxies["empty-auto"] = Proxy{"URLTest", "", "", "", "", {}, {}};
  EXPECT_THAT(group_test_names(d, "auto").value(), ElementsAre("auto"));
  EXPECT_THAT(group_test_names(d, "fallback").value(), ElementsAre("fallback"));
  EXPECT_THAT(group_test_names(d, "select").value(), ElementsAre("b", "a", "DIRECT"));
  for (const char* missing : {"empty", "empty-auto", "nope"}) {
    EXPECT_EQ(group_test_names(d, missing).error().message(), "策略组不存在或没有节点") << missing;
  }
}

std::vector<std::string> texts(const std::vector<IpAddress>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses)
    out.push_back(a.to_string());
  return out;
}

TEST(DnsAnswerFilter, KeepsRealAddressesOfTheMatchingFamily) {
  Answer answer{0,
                {{1, "198.18.0.5"},
                 {1, "192.0.2.1"},
                 {28, "192.0.2.1"},
                 {5, "cname.test."},
                 {1, "192.0.2.1"},
                 {1, "0.0.0.0"},
                 {28, "::"},
                 {28, "fdfe:dcba:9876::1"},
                 {28, "fdfe:dcba:9877::1"},
                 {1, "198.19.255.255"},
                 {1, "198.20.0.1"},
                 {1, "not an address"},
                 {28, "2001:db8::1"}}};
  EXPECT_THAT(
      texts(usable_dns_addresses(answer).value()),
      ElementsAre("192.0.2.1", "192.0.2.1", "fdfe:dcba:9877::1", "198.20.0.1", "2001:db8::1"));
}

TEST(DnsAnswerFilter, StopsAtSixteenAddressesAndLooksAtSixtyFourRecords) {
  Answer twenty{0, {}};
  for (int i = 1; i <= 20; ++i)
    twenty.answer.push_back({1, fmt::format("192.0.2.{}", i)});
  EXPECT_EQ(usable_dns_addresses(twenty).value().size(), 16u);

  Answer late{0, {}};
  for (int i = 0; i < 64; ++i)
    late.answer.push_back({5, "cname.test."});
  late.answer.push_back({1, "192.0.2.1"});
  EXPECT_TRUE(usable_dns_addresses(late).value().empty());
  late.answer.erase(late.answer.begin());
  EXPECT_EQ(usable_dns_addresses(late).value().size(), 1u);
}

TEST(DnsAnswerFilter, NonZeroStatusFails) {
  EXPECT_EQ(usable_dns_addresses(Answer{3, {{1, "192.0.2.1"}}}).error().message(),
            "DNS 查询未返回地址");
}

}  // namespace
}  // namespace vantrell::core::controller
