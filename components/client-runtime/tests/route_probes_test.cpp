// The route and policy probes: recorded `ip -j` answers read into route and
// policy results, a stand-in `ip` (a shell script that prints the recorded
// answers) run through the real child process path, its failures and time
// limit, and one run of the real `ip` where it is installed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>

#include "client-core/codec/json.hpp"
#include "client-runtime/platform/route_probes.hpp"
#include "json_fixtures.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;
using core::JsonValue;
using vantrell::testing::run_task;

const fs::path kFixtures = fs::path(VANTRELL_RUNTIME_FIXTURES) / "ip";

std::string fixture(const std::string& name) {
  return testing::read_text(kFixtures / name);
}

// An interface directory like /sys/class/net: "Meta" and "tun0" are TUN
// devices (they have tun_flags), "eth0" is not, "ghost" is missing.
class NetDir {
 public:
  NetDir() {
    for (const char* name : {"eth0", "Meta", "tun0"})
      fs::create_directories(path() / name);
    testing::write_text(path() / "Meta" / "tun_flags", "0x1002\n");
    testing::write_text(path() / "tun0" / "tun_flags", "0x1002\n");
  }
  fs::path path() const { return dir_.path() / "net"; }

 private:
  testing::TempDir dir_;
};

struct RouteCase {
  std::string name;
  std::string output;
  std::string expected;
};

class RouteResponse : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteResponse, ReadsTheFirstRouteAndItsInterfaceKind) {
  NetDir net;
  EXPECT_EQ(parse_route_response(GetParam().output, net.path()), json(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(
    Recorded, RouteResponse,
    ::testing::Values(RouteCase{"physical", fixture("route4_eth0.json"),
                                R"({"interface":"eth0","kind":"other","state":"observed"})"},
                      RouteCase{"tun", fixture("route4_meta.json"),
                                R"({"interface":"Meta","kind":"tun","state":"observed"})"},
                      RouteCase{"vanished_interface", R"([{"dev":"ghost"}])",
                                R"({"interface":"ghost","kind":"unknown","state":"observed"})"},
                      RouteCase{"no_route", fixture("route_empty.json"),
                                R"({"reason":"interface_unavailable","state":"unknown"})"},
                      RouteCase{"path_in_name", fixture("route_bad_dev.json"),
                                R"({"reason":"interface_unavailable","state":"unknown"})"},
                      RouteCase{"dot_dot", R"([{"dev":".."}])",
                                R"({"reason":"interface_unavailable","state":"unknown"})"},
                      RouteCase{"space_in_name", R"([{"dev":"eth 0"}])",
                                R"({"reason":"interface_unavailable","state":"unknown"})"},
                      RouteCase{"name_of_65_bytes",
                                R"([{"dev":")" + std::string(65, 'a') + R"("}])",
                                R"({"reason":"interface_unavailable","state":"unknown"})"},
                      RouteCase{"dev_not_text", R"([{"dev":3}])",
                                R"({"reason":"interface_unavailable","state":"unknown"})"},
                      RouteCase{"not_json", "RTNETLINK answers: Network is unreachable",
                                R"({"reason":"invalid_route_response","state":"unknown"})"}),
    [](const auto& info) { return info.param.name; });

TEST(PolicyResponse, KeepsTheRuleMembersThatTellWhereTrafficGoes) {
  JsonValue result = parse_policy_response(fixture("rules4_auto_route.json"));
  EXPECT_EQ(result.find("state")->as_string(), "observed");
  EXPECT_EQ(result.find("total")->as_unsigned(), 6u);
  const JsonValue::Array& rules = result.find("rules")->as_array();
  ASSERT_EQ(rules.size(), 6u);
  // "src" and "protocol" go; the rest stays as printed.
  EXPECT_EQ(rules[1], json(R"({"fwmark":"0x1f4","fwmask":"0xffffffff","not":null,)"
                           R"("priority":9000,"table":"2022","uidrange":"0-4294967294"})"));
  EXPECT_EQ(rules[2], json(R"({"action":"goto","dport":53,"goto":9010,"ipproto":"tcp",)"
                           R"("priority":9001})"));
  EXPECT_EQ(rules[3], json(R"({"iif":"lo","oif":"Meta","priority":9002,"sport":5353,)"
                           R"("suppress_prefixlen":0,"table":"main"})"));
}

TEST(PolicyResponse, CapsTheRulesAndTheOutput) {
  std::string many = "[";
  for (int i = 0; i < 300; ++i)
    many += (i ? "," : "") + fmt::format(R"({{"priority":{},"table":"main"}})", i);
  many += "]";
  JsonValue partial = parse_policy_response(many);
  EXPECT_EQ(partial.find("state")->as_string(), "partial");
  EXPECT_EQ(partial.find("total")->as_unsigned(), 300u);
  ASSERT_EQ(partial.find("rules")->as_array().size(), 256u);
  EXPECT_EQ(partial.find("rules")->as_array()[255].find("priority")->as_unsigned(), 255u);

  // Exactly 65536 bytes are read; one more is refused unread.
  std::string padded = "[" + std::string(65534, ' ') + "]";
  EXPECT_EQ(parse_policy_response(padded).find("state")->as_string(), "observed");
  EXPECT_EQ(parse_policy_response(padded + " "),
            json(R"({"reason":"policy_response_too_large","state":"unknown"})"));
  EXPECT_EQ(parse_policy_response(R"([{"priority":0},"main"])"),
            json(R"({"reason":"invalid_policy_response","state":"unknown"})"));
  EXPECT_EQ(parse_policy_response(R"({"priority":0})"),
            json(R"({"reason":"invalid_policy_response","state":"unknown"})"));
}

// A stand-in `ip`: a shell script that answers each argument list with a
// recorded file, fails or hangs.
class FakeIp : public ::testing::Test {
 protected:
  void script(const std::string& body) {
    const fs::path program = dir_.path() / "ip";
    testing::write_text(program, "#!/bin/sh\n" + body);
    ::chmod(program.c_str(), 0755);
  }
  // Answers with recorded files by the arguments after "-j".
  void answers(const std::vector<std::pair<std::string, std::string>>& table) {
    std::string body = "case \"$*\" in\n";
    for (const auto& [args, file] : table)
      body += "  \"-j " + args + "\") cat '" + (kFixtures / file).string() + "' ;;\n";
    body += "  *) echo \"unexpected: $*\" >&2; exit 9 ;;\nesac\n";
    script(body);
  }
  IpCommand ip() const {
    IpCommand command;
    command.program = dir_.path() / "ip";
    command.net_dir = net_.path();
    return command;
  }
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    return run_task(io_, std::move(task));
  }

  testing::TempDir dir_;
  NetDir net_;
  boost::asio::io_context io_;
};

TEST_F(FakeIp, JoinsTheRoutesAndTheUserSample) {
  answers(
      {{"-4 route get 1.1.1.1", "route4_meta.json"},
       {"-6 route get 2606:4700:4700::1111", "route6_tun0.json"},
       {"-4 route get 1.1.1.1 uid 1000 ipproto tcp dport 443", "route4_eth0.json"},
       {"-6 route get 2606:4700:4700::1111 uid 1000 ipproto tcp dport 443", "route_empty.json"}});
  RouteProbes probes = run(join_route_probes(ip(), 1000));
  EXPECT_EQ(probes.ipv4, json(R"({"interface":"Meta","kind":"tun","state":"observed"})"));
  EXPECT_EQ(probes.ipv6, json(R"({"interface":"tun0","kind":"tun","state":"observed"})"));
  EXPECT_EQ(probes.uid_sample,
            json(R"({"destination_port":443,)"
                 R"("ipv4":{"interface":"eth0","kind":"other","state":"observed"},)"
                 R"("ipv6":{"reason":"interface_unavailable","state":"unknown"},)"
                 R"("protocol":"tcp","uid":1000})"));
}

TEST_F(FakeIp, AFailingQueryNamesItsKind) {
  script("echo 'RTNETLINK answers: Network is unreachable' >&2\nexit 2\n");
  RouteProbes probes = run(join_route_probes(ip(), 7));
  EXPECT_EQ(probes.ipv4, json(R"({"reason":"route_unavailable","state":"unknown"})"));
  EXPECT_EQ(*probes.uid_sample.find("ipv6"),
            json(R"({"reason":"tcp_route_unavailable","state":"unknown"})"));
  PolicyProbes policy = run(join_policy_probes(ip(), std::nullopt));
  EXPECT_EQ(policy.ipv6, json(R"({"reason":"policy_unavailable","state":"unknown"})"));
  EXPECT_FALSE(policy.uid_sample);
}

TEST_F(FakeIp, AMissingProgramIsUnavailableEverywhere) {
  RouteProbes probes = run(join_route_probes(ip(), 7));  // no script written
  const JsonValue unavailable = json(R"({"reason":"ip_command_unavailable","state":"unknown"})");
  EXPECT_EQ(probes.ipv4, unavailable);
  EXPECT_EQ(probes.ipv6, unavailable);
  EXPECT_EQ(*probes.uid_sample.find("ipv4"), unavailable);
  EXPECT_EQ(probes.uid_sample.find("uid")->as_unsigned(), 7u);
  EXPECT_EQ(probes.uid_sample.find("protocol")->as_string(), "tcp");
  EXPECT_EQ(run(ip_rule_show(ip(), "-4")), unavailable);
}

TEST_F(FakeIp, AHangingQueryTimesOutAndItsChildIsKilled) {
  const fs::path pid_file = dir_.path() / "pid";
  script("echo $$ > '" + pid_file.string() + "'\nexec sleep 600\n");
  IpCommand command = ip();
  command.limit = std::chrono::milliseconds(300);
  EXPECT_EQ(run(ip_route_get(command, "-4", "1.1.1.1")),
            json(R"({"reason":"route_query_timeout","state":"unknown"})"));
  EXPECT_EQ(run(ip_rule_show(command, "-6")),
            json(R"({"reason":"policy_query_timeout","state":"unknown"})"));
  const pid_t pid = std::stoi(testing::read_text(pid_file));
  EXPECT_TRUE(testing::wait_for([&] {
    io_.poll();
    return ::kill(pid, 0) != 0;
  }));
}

TEST(RealIp, AnswersWithObservedOrExplainedResults) {
  if (::access("/usr/sbin/ip", X_OK) != 0 && ::access("/sbin/ip", X_OK) != 0 &&
      ::access("/usr/bin/ip", X_OK) != 0)
    GTEST_SKIP() << "iproute2 is not installed";
  boost::asio::io_context io;
  RouteProbes probes = run_task(io, join_route_probes(IpCommand{}, ::geteuid()));
  const std::vector<const JsonValue*> routes{
      &probes.ipv4, &probes.ipv6, probes.uid_sample.find("ipv4"), probes.uid_sample.find("ipv6")};
  for (const JsonValue* route : routes) {
    ASSERT_NE(route, nullptr);
    const std::string state = route->find("state")->as_string();
    if (state == "observed") {
      EXPECT_FALSE(route->find("interface")->as_string().empty());
      EXPECT_THAT(route->find("kind")->as_string(), ::testing::AnyOf("tun", "other", "unknown"));
    } else {
      EXPECT_EQ(state, "unknown");
      EXPECT_THAT(route->find("reason")->as_string(),
                  ::testing::AnyOf("route_unavailable", "tcp_route_unavailable",
                                   "interface_unavailable", "ip_command_unavailable"));
    }
  }
  PolicyProbes policy = run_task(io, join_policy_probes(IpCommand{}, std::nullopt));
  EXPECT_THAT(policy.ipv4.find("state")->as_string(), ::testing::AnyOf("observed", "unknown"));
}

}  // namespace
}  // namespace vantrell::runtime::test
