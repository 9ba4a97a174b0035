// The stand-in core as a program: its command lines, its refusals, its fault
// switches for start and validation, and its proxy ports, which reach
// loopback addresses only.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "client-core/codec/json.hpp"
#include "stand_in.hpp"

namespace vantrell::testing {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const char* const kValid = R"(mixed-port: 0
external-controller: 127.0.0.1:9090
mode: rule
proxies:
  - {name: a, type: ss, server: 192.0.2.1, port: 1, cipher: aes-128-gcm, password: x}
proxy-groups:
  - {name: G, type: select, proxies: [a, DIRECT]}
rules:
  - DOMAIN-SUFFIX,example.test,G
  - MATCH,DIRECT
)";

RunResult validate(const TempDir& dir, const std::string& text) {
  write_text(dir.path() / "config.yaml", text);
  return run_to_end(stand_in_program(),
                    {"-t", "-d", dir.path().string(), "-f", (dir.path() / "config.yaml").string()});
}

TEST(StandInValidation, AcceptsAValidConfiguration) {
  TempDir dir;
  RunResult r = validate(dir, kValid);
  EXPECT_EQ(r.status.code, 0) << r.out << r.err;
  EXPECT_THAT(r.out, HasSubstr("test is successful"));
}

struct Refusal {
  std::string name;
  std::string text;
  std::string message;
};
void PrintTo(const Refusal& r, std::ostream* os) {
  *os << r.name;
}
class StandInRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(StandInRefusal, ExitsWithStatusOneAndSaysWhy) {
  TempDir dir;
  RunResult r = validate(dir, GetParam().text);
  EXPECT_EQ(r.status.code, 1);
  EXPECT_THAT(r.out, HasSubstr("test failed"));
  EXPECT_THAT(r.out, HasSubstr(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Configurations, StandInRefusal,
    ::testing::Values(
        Refusal{"yaml_syntax", "mode: [rule\n", "yaml: line"},
        Refusal{"not_a_mapping", "- a\n- b\n", "must be a mapping"},
        Refusal{"unknown_member",
                "proxy-groups:\n  - {name: G, type: select, proxies: [missing]}\n",
                "'missing' not found"},
        Refusal{"unknown_rule_type", "rules:\n  - SOMETHING,x,DIRECT\n", "unsupported rule type"},
        Refusal{"rule_to_missing_policy", "rules:\n  - MATCH,nowhere\n",
                "proxy [nowhere] not found"},
        Refusal{"controller_beyond_loopback", "external-controller: 0.0.0.0:9090\n",
                "loopback addresses only"},
        Refusal{"listener_beyond_loopback",
                "listeners:\n  - {name: l, type: mixed, listen: 0.0.0.0, port: 7000}\n",
                "loopback addresses only"},
        Refusal{"bad_mode", "mode: sideways\n", "invalid mode"},
        Refusal{"duplicate_key", "mode: rule\nmode: global\n", "already defined"},
        Refusal{"duplicate_key_in_a_node",
                "proxies:\n  - {name: a, name: b, type: ss, server: 192.0.2.1, port: 1}\n",
                "line 2: mapping key \"name\" already defined"},
        Refusal{"key_twice_after_a_merge",
                "proxies:\n  - {<<: {type: ss}, name: a, type: ss, type: trojan}\n",
                "mapping key \"type\" already defined"},
        Refusal{"key_that_is_a_list", "? [a]\n: 1\n", "mapping keys must be scalars"},
        Refusal{"unknown_anchor", "mode: *nowhere\n", "unknown anchor"},
        Refusal{"merged_node_without_server",
                "base: &b {type: ss, port: 1}\nproxies:\n  - {<<: *b, name: a}\n",
                "proxy a: missing server"}),
    [](const auto& info) { return info.param.name; });

TEST(StandInValidation, FaultSwitchRejectsWithTheGivenOutput) {
  TempDir dir;
  write_text(dir.path() / "stand-in-faults.json",
             R"({"validation":{"exit_code":2,"stdout":"out text\n","stderr":"err text\n"}})");
  RunResult r = validate(dir, kValid);
  EXPECT_EQ(r.status.code, 2);
  EXPECT_EQ(r.out, "out text\n");
  EXPECT_EQ(r.err, "err text\n");
}

TEST(StandInValidation, FindsTheFaultsInTheRuntimeDirectoryForACandidateElsewhere) {
  TempDir runtime, candidates;
  write_text(runtime.path() / "stand-in-faults.json", R"({"validation":{"exit_code":1}})");
  write_text(candidates.path() / ".candidate-abc123.yaml", kValid);
  RunResult r =
      run_to_end(stand_in_program(), {"-t", "-d", runtime.path().string(), "-f",
                                      (candidates.path() / ".candidate-abc123.yaml").string()});
  EXPECT_EQ(r.status.code, 1);
}

TEST(StandInStart, ExitsAtOnceWithACodeOrASignal) {
  StandInCore::Options with_code;
  with_code.faults = R"({"exit_code":3})";
  with_code.wait_until_ready = false;
  StandInCore coded(with_code);
  ExitStatus s = coded.wait();
  EXPECT_EQ(s.code, 3);

  StandInCore::Options with_signal;
  with_signal.faults = R"({"exit_signal":9})";
  with_signal.wait_until_ready = false;
  StandInCore signalled(with_signal);
  EXPECT_EQ(signalled.wait().signal, 9);
}

TEST(StandInStart, ASlowStartStillComesUp) {
  StandInCore::Options slow;
  slow.faults = R"({"start_delay_ms":300})";
  StandInCore core(slow);
  EXPECT_EQ(core.stop().code, 0);
}

// Blocking helpers for the proxy ports.
tcp::socket connect_to(asio::io_context& io, std::uint16_t port) {
  tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  timeval limit{kPatience.count() / 1000, 0};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return s;
}

std::string read_all(tcp::socket& s) {
  std::string out;
  boost::system::error_code ec;
  asio::read(s, asio::dynamic_buffer(out), ec);
  return out;
}

// SOCKS5 CONNECT by domain name; returns the reply code.
int socks_connect(tcp::socket& s, const std::string& host, std::uint16_t port) {
  const unsigned char greeting[] = {5, 1, 0};
  asio::write(s, asio::buffer(greeting));
  unsigned char choice[2];
  asio::read(s, asio::buffer(choice));
  std::string request{'\x05', '\x01', '\x00', '\x03', static_cast<char>(host.size())};
  request += host;
  request += static_cast<char>(port >> 8);
  request += static_cast<char>(port & 0xFF);
  asio::write(s, asio::buffer(request));
  unsigned char reply[10];
  asio::read(s, asio::buffer(reply));
  return reply[1];
}

// A one-shot HTTP origin on 127.0.0.1 that answers with `body`.
class Origin {
 public:
  explicit Origin(std::string body) : acceptor_(io_, {asio::ip::make_address("127.0.0.1"), 0}) {
    thread_ = std::thread([this, body = std::move(body)] {
      tcp::socket s(io_);
      acceptor_.accept(s);
      asio::streambuf head;
      asio::read_until(s, head, "\r\n\r\n");
      request_ = {asio::buffers_begin(head.data()), asio::buffers_end(head.data())};
      std::string reply =
          fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\n\r\n{}", body.size(), body);
      asio::write(s, asio::buffer(reply));
    });
  }
  ~Origin() { finish(); }
  std::uint16_t port() const { return acceptor_.local_endpoint().port(); }
  // Waits for the one exchange and returns the request head as received.
  std::string finish() {
    if (thread_.joinable()) thread_.join();
    return request_;
  }

 private:
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::thread thread_;
  std::string request_;
};

TEST(StandInProxy, ForwardsToLoopbackAndRefusesEverythingElse) {
  std::uint16_t direct_port = free_port();
  StandInCore::Options o;
  o.body = fmt::format(
      "listeners:\n  - {{name: vnl-download-direct, type: mixed, listen: 127.0.0.1, port: {}, "
      "proxy: DIRECT, udp: true}}\n",
      direct_port);
  StandInCore core(o);
  asio::io_context io;

  {
    Origin origin("hello");
    tcp::socket s = connect_to(io, core.mixed_port());
    asio::write(s, asio::buffer(fmt::format(
                       "GET http://127.0.0.1:{}/file?x=1 HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n"
                       "Proxy-Connection: keep-alive\r\n\r\n",
                       origin.port(), origin.port())));
    std::string reply = read_all(s);
    EXPECT_THAT(reply, StartsWith("HTTP/1.1 200 OK"));
    EXPECT_THAT(reply, HasSubstr("hello"));
    std::string seen = origin.finish();
    EXPECT_THAT(seen, StartsWith("GET /file?x=1 HTTP/1.1\r\n"));
    EXPECT_THAT(seen, Not(HasSubstr("Proxy-Connection")));
  }

  {
    tcp::socket s = connect_to(io, core.mixed_port());
    asio::write(
        s,
        asio::buffer(std::string("CONNECT 192.0.2.1:443 HTTP/1.1\r\nHost: 192.0.2.1:443\r\n\r\n")));
    EXPECT_THAT(read_all(s), StartsWith("HTTP/1.1 403 Forbidden"));
  }
  {
    tcp::socket s = connect_to(io, core.mixed_port());
    EXPECT_EQ(socks_connect(s, "example.com", 80), 2);
  }
  {
    tcp::socket s = connect_to(io, core.mixed_port());
    EXPECT_EQ(socks_connect(s, "192.0.2.1", 80), 2);
  }
  {
    Origin origin("through the direct listener");
    tcp::socket s = connect_to(io, direct_port);
    EXPECT_EQ(socks_connect(s, "localhost", origin.port()), 0);
    asio::write(s, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n")));
    EXPECT_THAT(read_all(s), HasSubstr("through the direct listener"));
  }
}

TEST(StandInController, RequiresTheBearerSecret) {
  StandInCore core(StandInCore::Options{});
  asio::io_context io;
  auto ask = [&](const std::string& authorization) {
    tcp::socket s = connect_to(io, core.controller_port());
    asio::write(
        s, asio::buffer(fmt::format(
               "GET /configs HTTP/1.1\r\nHost: x\r\n{}Connection: close\r\n\r\n", authorization)));
    return read_all(s);
  };
  EXPECT_THAT(ask(""), StartsWith("HTTP/1.1 401"));
  EXPECT_THAT(ask("Authorization: Bearer wrong\r\n"), StartsWith("HTTP/1.1 401"));
  EXPECT_THAT(ask("Authorization: Bearer test-secret\r\n"), StartsWith("HTTP/1.1 200"));
}

// One GET of the controller with the test secret; the whole reply.
std::string controller_get(asio::io_context& io, const StandInCore& core,
                           const std::string& target) {
  tcp::socket s = connect_to(io, core.controller_port());
  asio::write(s, asio::buffer(fmt::format("GET {} HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                                          "test-secret\r\nConnection: close\r\n\r\n",
                                          target)));
  return read_all(s);
}

std::string body_of(const std::string& reply) {
  return reply.substr(reply.find("\r\n\r\n") + 4);
}

// A configuration reload: PUT /configs with `body`; the whole reply.
std::string controller_reload(asio::io_context& io, const StandInCore& core,
                              const std::string& body) {
  tcp::socket s = connect_to(io, core.controller_port());
  asio::write(s, asio::buffer(fmt::format(
                     "PUT /configs?force=true HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer "
                     "test-secret\r\nContent-Type: application/json\r\nContent-Length: "
                     "{}\r\nConnection: close\r\n\r\n{}",
                     body.size(), body)));
  return read_all(s);
}

// Anchors, aliases and merge keys as subscriptions write them: a node's own
// keys win over merged ones, earlier merges over later ones.
constexpr const char* kMergedNodes = R"(
base: &base {type: ss, server: 192.0.2.1, port: 1, cipher: x}
names: &names [a, b]
proxies:
  - <<: *base
    name: a
  - {<<: [{name: b, type: trojan}, *base], password: y}
  - {<<: *base, name: "c", type: 'vmess'}
proxy-groups:
  - {name: G, type: select, proxies: *names}
)";

TEST(StandInController, ReadsMergedNodesAtStartAndOnAReload) {
  StandInCore::Options o;
  o.body = kMergedNodes;
  StandInCore core(o);
  asio::io_context io;
  auto type_of = [&](const std::string& name) {
    auto reply = core::parse_json_value(body_of(controller_get(io, core, "/proxies/" + name)));
    const core::JsonValue* type = reply ? reply->find("type") : nullptr;
    return type && type->is_string() ? type->as_string() : std::string("?");
  };
  EXPECT_EQ(type_of("a"), "Shadowsocks");
  EXPECT_EQ(type_of("b"), "Trojan");
  EXPECT_EQ(type_of("c"), "Vmess");
  EXPECT_THAT(body_of(controller_get(io, core, "/proxies/G")), HasSubstr(R"("all":["a","b"])"));

  std::string text = fmt::format("mixed-port: {}\n{}", core.mixed_port(), kMergedNodes);
  text.replace(text.find("type: 'vmess'"), 13, "type: 'trojan'");
  auto body = core::encode_json(core::JsonValue(core::JsonValue::Object{{"payload", text}}));
  ASSERT_TRUE(body);
  EXPECT_THAT(controller_reload(io, core, *body), StartsWith("HTTP/1.1 204"));
  EXPECT_EQ(type_of("c"), "Trojan");
}

// A body that is no JSON object, or whose payload is no text, is refused and
// the core goes on.
TEST(StandInController, RefusesAMalformedReloadBody) {
  StandInCore core(StandInCore::Options{});
  asio::io_context io;
  for (const char* body : {R"({"payload": 5})", R"({"path": ["x"]})", "[]", "{\"payload\": \"x"}) {
    std::string reply = controller_reload(io, core, body);
    EXPECT_THAT(reply, StartsWith("HTTP/1.1 400")) << body;
    EXPECT_THAT(reply, HasSubstr("Body invalid")) << body;
  }
  EXPECT_THAT(controller_get(io, core, "/version"), StartsWith("HTTP/1.1 200"));
}

TEST(StandInActivity, GroupDelayProbesEveryMember) {
  StandInCore::Options o;
  o.body =
      "proxies:\n  - {name: a, type: ss, server: 192.0.2.1, port: 1, cipher: aes-128-gcm, "
      "password: x}\n  - {name: b, type: ss, server: 192.0.2.2, port: 1, cipher: "
      "aes-128-gcm, password: x}\nproxy-groups:\n  - {name: G, type: select, proxies: [a, "
      "b]}\n";
  o.faults = R"({"delays":{"a":{"status":200,"delay":77,"wait_ms":20},"b":{"status":504}}})";
  StandInCore core(o);
  asio::io_context io;
  std::string reply =
      controller_get(io, core, "/group/G/delay?url=https%3A%2F%2Fx.test&timeout=5000");
  EXPECT_THAT(reply, StartsWith("HTTP/1.1 200"));
  EXPECT_EQ(body_of(reply), R"({"a":77})");
  EXPECT_THAT(controller_get(io, core, "/group/nope/delay?url=u&timeout=5000"),
              StartsWith("HTTP/1.1 404"));
}

TEST(StandInActivity, ConnectionsComeAndGoWhileTheTotalsGrow) {
  StandInCore::Options o;
  o.faults = R"({"churn":{"count":3,"lifetime_ms":200,"upload_rate":100000,"download_rate":5000}})";
  StandInCore core(o);
  asio::io_context io;
  auto read = [&] {
    return core::parse_json_value(body_of(controller_get(io, core, "/connections"))).value();
  };
  core::JsonValue first = read();
  ASSERT_EQ(first.find("connections")->as_array().size(), 3u);
  std::string first_id = first.find("connections")->as_array()[0].find("id")->as_string();
  core::JsonValue later = first;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (later.find("connections")->as_array()[0].find("id")->as_string() == first_id &&
         std::chrono::steady_clock::now() < deadline)
    later = read();
  EXPECT_NE(later.find("connections")->as_array()[0].find("id")->as_string(), first_id);
  EXPECT_EQ(later.find("connections")->as_array().size(), 3u);
  EXPECT_GT(later.find("uploadTotal")->as_unsigned(), first.find("uploadTotal")->as_unsigned());
}

// The fault file is read once while it stays unchanged; a change is seen at
// once, even one that keeps its size and comes right after a read.
TEST(StandInActivity, AChangedFaultFileIsSeenAtOnce) {
  auto faults = [](char host) {
    return fmt::format(
        R"({{"connections":[{{"id":"c1","metadata":{{"host":"{}.example.test"}},"upload":1,)"
        R"("download":1,"start":"2024-05-01T10:00:00Z","chains":["DIRECT"],"rule":"Match",)"
        R"("rulePayload":""}}]}})",
        host);
  };
  StandInCore::Options o;
  o.faults = faults('a');
  StandInCore core(o);
  asio::io_context io;
  auto host = [&] {
    core::JsonValue reply =
        core::parse_json_value(body_of(controller_get(io, core, "/connections"))).value();
    return reply.find("connections")->as_array().at(0).find("metadata")->find("host")->as_string();
  };
  for (char next : {'b', 'c', 'd'}) {
    EXPECT_EQ(host(), fmt::format("{}.example.test", static_cast<char>(next - 1)));
    core.set_faults(faults(next));
  }
  EXPECT_EQ(host(), "d.example.test");
}

TEST(StandInActivity, StreamsTheTraffic) {
  StandInCore::Options o;
  o.faults =
      R"({"traffic_interval_ms":50,"churn":{"count":1,"lifetime_ms":1000,"upload_rate":100000,"download_rate":0}})";
  StandInCore core(o);
  asio::io_context io;
  tcp::socket s = connect_to(io, core.controller_port());
  asio::write(s, asio::buffer(std::string("GET /traffic HTTP/1.1\r\nHost: x\r\nAuthorization: "
                                          "Bearer test-secret\r\n\r\n")));
  std::string received;
  boost::system::error_code ec;
  while (!ec && received.find(R"("down":0)") == received.rfind(R"("down":0)"))
    asio::read(s, asio::dynamic_buffer(received), asio::transfer_at_least(1), ec);
  ASSERT_FALSE(ec) << ec.message();
  EXPECT_THAT(received, StartsWith("HTTP/1.1 200"));
  EXPECT_THAT(received, HasSubstr(R"({"up":)"));
}

TEST(StandInActivity, ExitsOnItsOwnWhenSwitched) {
  StandInCore core(StandInCore::Options{});
  core.set_faults(R"({"exit_while_running":{"code":5}})");
  EXPECT_EQ(core.wait().code, 5);
}

}  // namespace
}  // namespace vantrell::testing
