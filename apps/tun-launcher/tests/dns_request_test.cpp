// The DNS helper's gate before anything privileged happens: the request
// table, the interface name rule against hostile arguments, the core's
// status check and the reading of `ip -json` replies.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dns_helper.hpp"
#include "ip_json.hpp"

namespace vantrell::launcher {
namespace {

struct RequestCase {
  const char* name;
  std::vector<std::string> args;
  const char* refusal;  // nullptr: accepted
};

std::vector<std::string> dns_with(int servers) {
  std::vector<std::string> args{"dns", "tun0"};
  for (int i = 0; i < servers; ++i)
    args.push_back("198.18.0." + std::to_string(i + 1));
  return args;
}

constexpr char kIncomplete[] = "DNS 请求参数不完整";
constexpr char kBadName[] = "TUN 网卡名称无效";
constexpr char kNotAllowed[] = "仅允许 TUN DNS 设置与撤销";

const RequestCase kRequests[] = {
    {"DnsOneServer", {"dns", "Meta", "198.18.0.2"}, nullptr},
    {"DnsIpv6Server", {"dns", "Meta", "fdfe:dcba:9876::1"}, nullptr},
    {"DnsSixteenServers", dns_with(16), nullptr},
    {"Domain", {"domain", "Meta", "~."}, nullptr},
    {"DefaultRoute", {"default-route", "Meta", "true"}, nullptr},
    {"Revert", {"revert", "Meta"}, nullptr},
    {"NoArguments", {}, kIncomplete},
    {"RevertWithoutInterface", {"revert"}, kIncomplete},
    {"DnsWithoutServer", {"dns", "Meta"}, kNotAllowed},
    {"DnsSeventeenServers", dns_with(17), kNotAllowed},
    {"DnsServerWithPort", {"dns", "Meta", "198.18.0.2:53"}, kNotAllowed},
    {"DnsServerWithZone", {"dns", "Meta", "fe80::1%eth0"}, kNotAllowed},
    {"DnsHostName", {"dns", "Meta", "dns.example"}, kNotAllowed},
    {"DnsServerAsOption", {"dns", "Meta", "--interface=eth0"}, kNotAllowed},
    {"DomainOtherValue", {"domain", "Meta", "example.com"}, kNotAllowed},
    {"DomainExtra", {"domain", "Meta", "~.", "~example"}, kNotAllowed},
    {"DefaultRouteFalse", {"default-route", "Meta", "false"}, kNotAllowed},
    {"RevertExtra", {"revert", "Meta", "now"}, kNotAllowed},
    {"OtherVerb", {"llmnr", "Meta", "yes"}, kNotAllowed},
    {"VerbAsOption", {"--set-dns", "Meta", "1.1.1.1"}, kNotAllowed},
    {"FlushCaches", {"flush-caches", "Meta"}, kNotAllowed},
    {"InterfaceOption", {"revert", "-i"}, kBadName},
    {"InterfaceLongOption", {"dns", "--interface=eth0", "1.1.1.1"}, kBadName},
    {"InterfaceDot", {"revert", "."}, kBadName},
    {"InterfaceDotDot", {"revert", ".."}, kBadName},
    {"InterfaceSlash", {"revert", "../eth0"}, kBadName},
    {"InterfaceAbsolute", {"revert", "/dev/tun"}, kBadName},
    {"InterfaceColon", {"revert", "eth0:1"}, kBadName},
    {"InterfaceSpace", {"revert", "tun 0"}, kBadName},
    {"InterfaceTab", {"revert", "tun\t0"}, kBadName},
    {"InterfaceNoBreakSpace",
     {"revert",
      "tun\xc2\xa0"
      "0"},
     kBadName},
    {"InterfaceIdeographicSpace", {"revert", "tun\xe3\x80\x80"}, kBadName},
    {"InterfaceInvalidUtf8", {"revert", "tun\xff"}, kBadName},
    {"InterfaceEmpty", {"revert", ""}, kBadName},
    {"InterfaceSixteenBytes", {"revert", "abcdefghijklmnop"}, kBadName},
    {"InterfaceNul", {"revert", std::string("tun\0x", 5)}, kBadName},
};

class DnsRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(DnsRequest, IsAcceptedOrRefusedWithItsMessage) {
  const RequestCase& c = GetParam();
  auto checked = check_dns_request(c.args);
  if (!c.refusal) {
    EXPECT_TRUE(checked) << checked.error().text();
  } else {
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), c.refusal);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, DnsRequest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InterfaceName, FifteenBytesIsTheLongestAndMultibyteNamesCountBytes) {
  EXPECT_TRUE(valid_interface_name("abcdefghijklmno"));
  EXPECT_TRUE(valid_interface_name("Meta"));
  EXPECT_TRUE(valid_interface_name("utun.1_x-y"));
  // Five three-byte characters are 15 bytes; six are 18.
  EXPECT_TRUE(valid_interface_name("\xe9\x9a\xa7\xe9\x81\x93\xe9\x9a\xa7\xe9\x81\x93\xe9\x9a\xa7"));
  EXPECT_FALSE(valid_interface_name(
      "\xe9\x9a\xa7\xe9\x81\x93\xe9\x9a\xa7\xe9\x81\x93\xe9\x9a\xa7\xe9\x81\x93"));
}

std::string status_with(const std::string& uid, const std::string& eff, const std::string& amb) {
  return "Name:\tmihomo\nUid:\t" + uid + "\nGid:\t1000\t1000\t1000\t1000\nCapInh:\t0\nCapEff:\t" +
         eff + "\nCapAmb:\t" + amb + "\n";
}

TEST(CoreStatus, TheSameUserWithBothCapabilitiesPasses) {
  EXPECT_TRUE(check_core_status(status_with("1000\t1000\t1000\t1000", "3000", "3000"), 1000));
  EXPECT_TRUE(
      check_core_status(status_with("1000\t1000\t1000\t1000", "1fffeffffff", "+3000"), 1000));
}

TEST(CoreStatus, AnyOtherUidOrAMissingCapabilityIsRefused) {
  const char* kOtherUser = "DNS 请求必须来自同一普通用户的内核";
  const char* kNoTun = "内核尚未完成 TUN 授权";
  struct Case {
    std::string status;
    std::string message;
  } cases[] = {
      {status_with("1000\t0\t1000\t1000", "3000", "3000"), kOtherUser},
      {status_with("1000\t1000\t1000\t1001", "3000", "3000"), kOtherUser},
      {status_with("1000\t1000\t1000", "3000", "3000"), kOtherUser},
      {status_with("1000\t1000\t1000\t1000\t1000", "3000", "3000"), kOtherUser},
      {status_with("1000\t1000\t1000\t1000", "1000", "3000"), kNoTun},
      {status_with("1000\t1000\t1000\t1000", "3000", "2000"), kNoTun},
      {status_with("1000\t1000\t1000\t1000", "3000", "0"), kNoTun},
      {status_with("1000\tx\t1000\t1000", "3000", "3000"), "invalid digit found in string"},
      {status_with("1000\t1000\t1000\t1000", "", "3000"), "cannot parse integer from empty string"},
      {status_with("1000\t1000\t1000\t1000", "10000000000000000", "3000"),
       "number too large to fit in target type"},
      {"Name:\tmihomo\nCapEff:\t3000\nCapAmb:\t3000\n", "无法核验内核进程"},
  };
  for (const Case& c : cases) {
    auto checked = check_core_status(c.status, 1000);
    ASSERT_FALSE(checked) << c.status;
    EXPECT_EQ(checked.error().text(), c.message) << c.status;
  }
}

TEST(LinkReply, OnlyATunDeviceInTheFirstElementCounts) {
  EXPECT_TRUE(link_is_tun(R"([{"ifname":"Meta","linkinfo":{"info_kind":"tun"}}])").value());
  EXPECT_FALSE(link_is_tun(R"([{"ifname":"eth0","link_type":"ether"}])").value());
  EXPECT_FALSE(link_is_tun(R"([{"linkinfo":{"info_kind":"veth"}}])").value());
  EXPECT_FALSE(link_is_tun(R"([{"linkinfo":{"info_kind":["tun"]}}])").value());
  EXPECT_FALSE(link_is_tun(R"([])").value());
  EXPECT_FALSE(link_is_tun(R"({"linkinfo":{"info_kind":"tun"}})").value());
  EXPECT_FALSE(link_is_tun(R"([{"ifname":"x"},{"linkinfo":{"info_kind":"tun"}}])").value());
  EXPECT_TRUE(link_is_tun(R"([{"linkinfo":{"info_kind":"\u0074un"}}])").value());
}

TEST(LinkReply, TextThatIsNotJsonIsAnError) {
  for (const char* text : {"", "not json", "[{\"linkinfo\":", "[1,]", "[{\"a\" 1}]", "[] []",
                           "\"\\ud800\"", "[01]", "[\"\x01\"]"}) {
    auto read = link_is_tun(text);
    ASSERT_FALSE(read) << text;
    EXPECT_TRUE(read.error().text().starts_with("invalid JSON at byte ")) << read.error().text();
  }
  std::string deep(100, '[');
  EXPECT_FALSE(parse_json(deep + std::string(100, ']')));
}

}  // namespace
}  // namespace vantrell::launcher
