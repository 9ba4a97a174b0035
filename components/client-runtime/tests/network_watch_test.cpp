// The network recovery monitor's decisions on default-route readings, the
// parsing of recorded netlink route dumps, and the netlink read itself in a
// private network namespace.

#include <gtest/gtest.h>

#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "client-runtime/engine/network_watch.hpp"
#include "client-runtime/platform/default_route.hpp"

namespace vantrell::runtime {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

DefaultRouteSnapshot via(const std::string& gateway, std::uint32_t metric = 100) {
  return DefaultRouteSnapshot{{DefaultRouteEntry{3, gateway, metric, RT_TABLE_MAIN}}, std::nullopt};
}

DefaultRouteSnapshot with_ipv6(DefaultRouteSnapshot snapshot, const std::string& gateway) {
  snapshot.ipv6 = std::vector<DefaultRouteEntry>{{3, gateway, 1024, RT_TABLE_MAIN}};
  return snapshot;
}

class RouteDecisions : public ::testing::Test {
 protected:
  bool look(DefaultRouteSnapshot snapshot) { return observe_default_route(watch_, snapshot, now_); }
  void later(Clock::duration d) { now_ += d; }

  NetworkWatch watch_;
  Clock::time_point now_{};
};

TEST_F(RouteDecisions, FirstReadingIsTheBaselineAndAChangeIsActedOnAtItsSecondLook) {
  EXPECT_FALSE(look(via("10.9.0.1")));
  EXPECT_FALSE(look(via("10.9.0.1")));
  EXPECT_FALSE(look(via("10.9.1.1")));
  EXPECT_TRUE(look(via("10.9.1.1")));
  record_refresh_attempt(watch_, true, now_);
  EXPECT_EQ(watch_.current, via("10.9.1.1"));
  EXPECT_FALSE(watch_.pending);
  EXPECT_FALSE(look(via("10.9.1.1")));
}

TEST_F(RouteDecisions, AFlapBackToTheBaselineCausesNothing) {
  look(via("10.9.0.1"));
  EXPECT_FALSE(look(via("10.9.1.1")));
  EXPECT_FALSE(look(via("10.9.0.1")));
  EXPECT_FALSE(watch_.pending);
  EXPECT_FALSE(look(via("10.9.1.1")));
}

TEST_F(RouteDecisions, LosingTheDefaultRouteBecomesTheBaselineAndItsReturnIsRefreshed) {
  look(via("10.9.0.1"));
  EXPECT_FALSE(look(DefaultRouteSnapshot{}));
  EXPECT_EQ(watch_.current, DefaultRouteSnapshot{});
  EXPECT_FALSE(look(via("10.9.0.1")));
  EXPECT_TRUE(look(via("10.9.0.1")));
}

TEST_F(RouteDecisions, AnUnreadableIpv6TableComparesEqualToTheBaseline) {
  look(with_ipv6(via("10.9.0.1"), "fd00::1"));
  EXPECT_FALSE(look(via("10.9.0.1")));
  EXPECT_FALSE(watch_.pending);
  EXPECT_FALSE(look(with_ipv6(via("10.9.0.1"), "fd00::9")));
  EXPECT_TRUE(look(with_ipv6(via("10.9.0.1"), "fd00::9")));
}

TEST_F(RouteDecisions, FailedRefreshesBackOffAndANewChangeResetsThePause) {
  look(via("10.9.0.1"));
  look(via("10.9.1.1"));
  ASSERT_TRUE(look(via("10.9.1.1")));
  const std::vector<Clock::duration> pauses{60s, 120s, 240s, 300s, 300s};
  for (Clock::duration pause : pauses) {
    record_refresh_attempt(watch_, false, now_);
    later(pause - 1s);
    EXPECT_FALSE(look(via("10.9.1.1"))) << "before " << pause.count();
    later(1s);
    EXPECT_TRUE(look(via("10.9.1.1"))) << "at " << pause.count();
  }
  EXPECT_EQ(watch_.current, via("10.9.0.1"));
  record_refresh_attempt(watch_, false, now_);
  EXPECT_FALSE(look(via("10.9.2.1")));
  EXPECT_EQ(watch_.failures, 0u);
  EXPECT_TRUE(look(via("10.9.2.1")));
}

TEST(RefreshBackoff, GrowsToFiveMinutes) {
  EXPECT_EQ(refresh_backoff(1), 60s);
  EXPECT_EQ(refresh_backoff(2), 120s);
  EXPECT_EQ(refresh_backoff(3), 240s);
  EXPECT_EQ(refresh_backoff(4), 300s);
  EXPECT_EQ(refresh_backoff(4'000'000'000u), 300s);
}

std::vector<std::uint8_t> recorded(const char* name) {
  std::ifstream in(std::string(VANTRELL_RUNTIME_FIXTURES) + "/netlink/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Dumps recorded in a namespace with veth v0 (index 3): a default route via
// 10.9.0.1 metric 100 beside an unreachable default and a blackhole route;
// then the default moved to 10.9.1.1 metric 50; then none left.
TEST(RecordedRouteDumps, OnlyUnicastDefaultRoutesOfTheMainTableCount) {
  auto before = parse_route_dump(recorded("ipv4-default-via-v0.bin"), AF_INET, kIpv4RouteInvalid);
  ASSERT_TRUE(before) << before.error().chain_text();
  EXPECT_EQ(*before, (std::vector<DefaultRouteEntry>{{3, "10.9.0.1", 100, RT_TABLE_MAIN}}));

  auto after = parse_route_dump(recorded("ipv4-default-changed.bin"), AF_INET, kIpv4RouteInvalid);
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, (std::vector<DefaultRouteEntry>{{3, "10.9.1.1", 50, RT_TABLE_MAIN}}));

  auto none = parse_route_dump(recorded("ipv4-no-default.bin"), AF_INET, kIpv4RouteInvalid);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  auto ipv6 = parse_route_dump(recorded("ipv6-default-via-v0.bin"), AF_INET6, kIpv6RouteInvalid);
  ASSERT_TRUE(ipv6);
  EXPECT_EQ(*ipv6, (std::vector<DefaultRouteEntry>{{3, "fd00::1", 1024, RT_TABLE_MAIN}}));
}

TEST(RecordedRouteDumps, RecordedChangeDrivesTheDecision) {
  auto reading = [](const char* file) {
    return DefaultRouteSnapshot{
        parse_route_dump(recorded(file), AF_INET, kIpv4RouteInvalid).value(), std::nullopt};
  };
  NetworkWatch watch;
  const Clock::time_point now{};
  EXPECT_FALSE(observe_default_route(watch, reading("ipv4-default-via-v0.bin"), now));
  EXPECT_FALSE(observe_default_route(watch, reading("ipv4-default-changed.bin"), now));
  EXPECT_TRUE(observe_default_route(watch, reading("ipv4-default-changed.bin"), now));
}

TEST(RecordedRouteDumps, TruncatedMessagesAreRefused) {
  std::vector<std::uint8_t> bytes = recorded("ipv4-default-via-v0.bin");
  ASSERT_GT(bytes.size(), 40u);
  for (std::size_t cut : {std::size_t{7}, std::size_t{20}, bytes.size() - 3}) {
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<long>(cut));
    auto parsed = parse_route_dump(part, AF_INET, kIpv4RouteInvalid);
    ASSERT_FALSE(parsed) << cut;
    EXPECT_EQ(parsed.error().message(), kIpv4RouteInvalid);
  }
}

// The real socket, in a network namespace of its own so that the host's
// routes are neither read nor touched.
TEST(DefaultRouteSocket, ReadsTheRoutesOfAPrivateNamespace) {
  if (::geteuid() != 0) GTEST_SKIP() << "a private network namespace needs root";
  const std::string script =
      "unshare -n sh -c '"
      "ip link add v0 type veth peer name v1 && ip link set v0 up && ip link set v1 up && "
      "ip addr add 10.9.0.2/24 dev v0 && ip route add default via 10.9.0.1 dev v0 metric 100 && "
      "ip route add unreachable default metric 500 && " VANTRELL_ROUTE_HELPER
      " && ip route del default via 10.9.0.1 dev v0 metric 100 && " VANTRELL_ROUTE_HELPER "' 2>&1";
  FILE* pipe = ::popen(script.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe))
    output += buffer;
  const int status = ::pclose(pipe);
  if (output.find("Operation not permitted") != std::string::npos)
    GTEST_SKIP() << "network namespaces are not allowed here: " << output;
  ASSERT_EQ(status, 0) << output;
  const std::size_t index_start = output.find("4 ");
  ASSERT_NE(index_start, std::string::npos) << output;
  // The first read sees the one unicast default route, the second none.
  EXPECT_NE(output.find(" 10.9.0.1 100\n"), std::string::npos) << output;
  EXPECT_EQ(output.find("4 ", output.find(" 10.9.0.1 100\n")), std::string::npos) << output;
}

}  // namespace
}  // namespace vantrell::runtime
