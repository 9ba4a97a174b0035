// The controller client against the stand-in core: every operation through
// the real request path, and the failures a caller sees (status errors,
// oversized replies, time-outs, the one retry of a read).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>

#include "client-core/controller/connections.hpp"
#include "client-core/controller/measurement.hpp"
#include "client-core/controller/operations.hpp"
#include "run_task.hpp"
#include "stand_in.hpp"
#include "stand_in_client.hpp"

namespace vantrell::core::controller {
namespace {

namespace asio = boost::asio;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using vantrell::testing::ExitStatus;
using vantrell::testing::StandInCore;

const char* const kBody = R"(proxies:
  - {name: node-a, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, password: x}
  - {name: node-b, type: trojan, server: 192.0.2.2, port: 443, password: y}
  - {name: node-c, type: vmess, server: 192.0.2.3, port: 443, uuid: 6f1f0c4e-0000-4000-8000-000000000000}
  - {name: node-d, type: ss, server: 192.0.2.4, port: 8388, cipher: aes-128-gcm, password: x}
proxy-providers:
  pool:
    type: inline
    payload:
      - {name: pooled-1, type: ss, server: 192.0.2.9, port: 1, cipher: aes-128-gcm, password: z}
proxy-groups:
  - {name: "Auto / HK", type: select, proxies: [node-a, node-b, DIRECT]}
  - {name: auto, type: url-test, proxies: [node-a, node-b], url: "https://probe.test/204"}
  - {name: pooled, type: select, use: [pool]}
rules:
  - DOMAIN-SUFFIX,example.test,Auto / HK
  - MATCH,DIRECT
dns:
  enable: true
  enhanced-mode: fake-ip
  fake-ip-filter: ["+.lan"]
)";

class ControllerIntegration : public ::testing::Test {
 protected:
  explicit ControllerIntegration(std::string faults = "") : core_(options(std::move(faults))) {}

  static StandInCore::Options options(std::string faults) {
    StandInCore::Options o;
    o.body = kBody;
    o.faults = std::move(faults);
    return o;
  }

  ControllerClient client(ControllerTimeouts timeouts = {}) {
    return stand_in_client(core_, pool_, timeouts);
  }

  // Runs one task to its end on the test's io_context.
  template <class T>
  T run(asio::awaitable<T> task) {
    return vantrell::testing::run_task(io_, std::move(task));
  }

  void TearDown() override {
    ExitStatus status = core_.stop();
    EXPECT_EQ(status.code, 0) << core_.output();
    EXPECT_THAT(core_.output(), Not(HasSubstr("Sanitizer")));
    EXPECT_THAT(core_.output(), Not(HasSubstr("runtime error")));
  }

  JsonValue last_request() { return core_.requests().back(); }
  // How many requests for `target` reached the core, one per connection.
  std::size_t sent(std::string_view target) {
    std::size_t n = 0;
    for (const auto& r : core_.requests())
      n += r.find("target")->as_string() == target;
    return n;
  }
  static std::string field(const JsonValue& request, std::string_view key) {
    return request.find(key)->as_string();
  }

  BlockingPool pool_{2};
  asio::io_context io_;
  StandInCore core_;
};

TEST_F(ControllerIntegration, ReadsEveryReplyKind) {
  ControllerClient c = client();

  auto version = run(controller_get<JsonValue>(c, "version")).value();
  EXPECT_TRUE(version.find("version")->is_string());

  EXPECT_EQ(run(controller_get<ConfigStatus>(c, "configs")).value(),
            (ConfigStatus{"rule", {false}}));

  auto proxies = run(controller_get<ProxiesDocument>(c, "proxies")).value();
  ASSERT_TRUE(proxies.proxies.contains("Auto / HK"));
  EXPECT_THAT(proxies.proxies["Auto / HK"].all, ElementsAre("node-a", "node-b", "DIRECT"));
  EXPECT_EQ(proxies.proxies["node-a"].type, "Shadowsocks");
  EXPECT_TRUE(proxies.proxies.contains("GLOBAL"));

  Proxy group = run(get_proxy(c, "Auto / HK")).value();
  EXPECT_EQ(group.type, "Selector");
  EXPECT_EQ(group.now, "node-a");
  EXPECT_EQ(field(last_request(), "target"), "/proxies/Auto%20%2F%20HK");

  auto rules = run(controller_get<RulesDocument>(c, "rules")).value();
  EXPECT_THAT(rules.rules, ElementsAre(Rule{"DomainSuffix", "example.test", "Auto / HK"},
                                       Rule{"Match", "", "DIRECT"}));

  auto pooled = run(get_providers(c, "pooled-1")).value();
  ASSERT_TRUE(pooled);
  EXPECT_EQ(*pooled, (ProviderMatch{"pool", {"pooled-1", "Shadowsocks"}}));
  EXPECT_EQ(run(get_providers(c, "node-a")).value(), std::nullopt);

  auto sources = run(get_decoded<Sources>(c, controller_url(c, {"providers", "proxies"}).value()));
  EXPECT_EQ(sources.value().providers["pool"].proxies, std::vector<SourceNode>{{"pooled-1"}});
}

TEST_F(ControllerIntegration, SelectsNodesWithTheGroupAsOneSegment) {
  ControllerClient c = client();
  ASSERT_TRUE(run(select_proxy(c, "Auto / HK", "node-b")));
  JsonValue sent = last_request();
  EXPECT_EQ(field(sent, "method"), "PUT");
  EXPECT_EQ(field(sent, "target"), "/proxies/Auto%20%2F%20HK");
  EXPECT_EQ(field(sent, "body"), R"({"name":"node-b"})");
  EXPECT_EQ(field(sent, "content_type"), "application/json");
  EXPECT_EQ(run(get_proxy(c, "Auto / HK")).value().now, "node-b");

  EXPECT_EQ(run(select_proxy(c, "Auto / HK", "node-c")).error().message(),
            "mihomo API 返回 400 Bad Request");
  EXPECT_EQ(run(select_proxy(c, "nope", "node-a")).error().message(),
            "mihomo API 返回 404 Not Found");

  ASSERT_TRUE(run(select_proxy(c, "auto", "node-b")));
  EXPECT_EQ(run(get_proxy(c, "auto")).value().fixed, "node-b");
  ASSERT_TRUE(run(reset_automatic_group(c, "auto")));
  EXPECT_EQ(field(last_request(), "method"), "DELETE");
  EXPECT_EQ(field(last_request(), "target"), "/proxies/auto");
  EXPECT_EQ(run(get_proxy(c, "auto")).value().fixed, "");
}

TEST_F(ControllerIntegration, PatchesModeAndTun) {
  ControllerClient c = client();
  ASSERT_TRUE(run(patch_configs(c, JsonValue(JsonValue::Object{{"mode", JsonValue("global")}}))));
  EXPECT_EQ(field(last_request(), "method"), "PATCH");
  EXPECT_EQ(field(last_request(), "body"), R"({"mode":"global"})");
  EXPECT_EQ(run(controller_get<ConfigStatus>(c, "configs")).value().mode, "global");

  JsonValue tun(
      JsonValue::Object{{"tun", JsonValue(JsonValue::Object{{"enable", JsonValue(true)}})}});
  ASSERT_TRUE(run(patch_configs(c, tun)));
  EXPECT_EQ(field(last_request(), "body"), R"({"tun":{"enable":true}})");
  EXPECT_EQ(run(controller_get<ConfigStatus>(c, "configs")).value(),
            (ConfigStatus{"global", {true}}));

  EXPECT_EQ(run(patch_configs(c, JsonValue(JsonValue::Object{{"mode", JsonValue("sideways")}})))
                .error()
                .message(),
            "mihomo API 返回 400 Bad Request");
}

TEST_F(ControllerIntegration, ReloadsTheConfiguration) {
  ControllerClient c = client();
  std::string reloaded = core_.config_text();
  reloaded.insert(reloaded.find("rules:"),
                  "  - {name: \"new \\\"quoted\\\" group\", type: select, proxies: [node-c]}\n");

  ASSERT_TRUE(run(reload_config(c, reloaded)));
  JsonValue sent = last_request();
  EXPECT_EQ(field(sent, "target"), "/configs?force=true");
  // The stand-in masks its secret in the journal.
  std::string expected_body = encode_json(ReloadPayload{reloaded}).value();
  expected_body.replace(expected_body.find(core_.secret()), core_.secret().size(), "[secret]");
  EXPECT_EQ(field(sent, "body"), expected_body);
  EXPECT_EQ(run(get_proxy(c, "new \"quoted\" group")).value().now, "node-c");

  ASSERT_TRUE(run(reload_config_with(c, reloaded, false)));
  EXPECT_EQ(field(last_request(), "target"), "/configs?force=false");

  EXPECT_EQ(run(reload_config(c, "proxy-groups: [{name: x, type: select, proxies: [missing]}]\n"))
                .error()
                .message(),
            "mihomo API 返回 400 Bad Request");
  core_.set_faults(R"({"reload_status": 500})");
  EXPECT_EQ(run(reload_config(c, reloaded)).error().message(),
            "mihomo API 返回 500 Internal Server Error");
}

// A blocking client of the stand-in's proxy port with a receive time limit,
// so that a missing close fails the test instead of hanging it.
asio::ip::tcp::socket open_proxy_socket(asio::io_context& io, std::uint16_t port) {
  asio::ip::tcp::socket s(io);
  s.connect({asio::ip::make_address("127.0.0.1"), port});
  timeval limit{5, 0};
  ::setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return s;
}

std::string read_head(asio::ip::tcp::socket& s) {
  asio::streambuf buffer;
  asio::read_until(s, buffer, "\r\n\r\n");
  return {asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data())};
}

// True when the peer closed the connection.
bool closed_by_peer(asio::ip::tcp::socket& s) {
  char byte = 0;
  boost::system::error_code ec;
  s.read_some(asio::buffer(&byte, 1), ec);
  return ec == asio::error::eof || ec == asio::error::connection_reset;
}

TEST_F(ControllerIntegration, ListsAndClosesProxiedConnections) {
  ControllerClient c = client();
  asio::io_context blocking;
  // The destination only listens: the stand-in's connect completes in the backlog.
  asio::ip::tcp::acceptor destination(blocking, {asio::ip::make_address("127.0.0.1"), 0});
  std::uint16_t port = destination.local_endpoint().port();

  auto via_http = open_proxy_socket(blocking, core_.mixed_port());
  asio::write(via_http,
              asio::buffer(fmt::format(
                  "CONNECT 127.0.0.1:{0} HTTP/1.1\r\nHost: 127.0.0.1:{0}\r\n\r\n", port)));
  EXPECT_THAT(read_head(via_http), StartsWith("HTTP/1.1 200"));

  auto via_socks = open_proxy_socket(blocking, core_.mixed_port());
  const unsigned char greeting[] = {5, 1, 0};
  asio::write(via_socks, asio::buffer(greeting));
  unsigned char choice[2];
  asio::read(via_socks, asio::buffer(choice));
  const unsigned char request[] = {5,
                                   1,
                                   0,
                                   3,
                                   9,
                                   'l',
                                   'o',
                                   'c',
                                   'a',
                                   'l',
                                   'h',
                                   'o',
                                   's',
                                   't',
                                   static_cast<unsigned char>(port >> 8),
                                   static_cast<unsigned char>(port & 0xFF)};
  asio::write(via_socks, asio::buffer(request));
  unsigned char reply[10];
  asio::read(via_socks, asio::buffer(reply));
  EXPECT_EQ(reply[1], 0);

  auto listed = run(controller_get<ConnectionsDocument>(c, "connections")).value();
  ASSERT_EQ(listed.connections.size(), 2u);
  const Connection* http_one = nullptr;
  for (const auto& conn : listed.connections) {
    EXPECT_EQ(conn.metadata.destination_port, std::to_string(port));
    EXPECT_EQ(conn.metadata.network.kind, NetworkName::Kind::tcp);
    EXPECT_THAT(conn.chains, ElementsAre("DIRECT"));
    if (conn.metadata.host.empty()) http_one = &conn;
  }
  ASSERT_NE(http_one, nullptr);
  std::string id = http_one->id;

  ASSERT_TRUE(run(close_connection(c, id)));
  EXPECT_EQ(field(last_request(), "target"), "/connections/" + id);
  EXPECT_TRUE(closed_by_peer(via_http));
  auto stats = run(controller_get<ConnectionStats>(c, "connections")).value();
  EXPECT_EQ(stats.connections, 1u);

  ASSERT_TRUE(run(close_connection(c, "no-such-connection")));
  ASSERT_TRUE(run(close_all_connections(c)));
  EXPECT_EQ(field(last_request(), "method"), "DELETE");
  EXPECT_EQ(field(last_request(), "target"), "/connections");
  EXPECT_TRUE(closed_by_peer(via_socks));
  EXPECT_EQ(run(controller_get<ConnectionStats>(c, "connections")).value().connections, 0u);
}

Result<std::vector<std::string>> guard_ids(int, vantrell::core::codec::ByteSource& body) {
  std::vector<std::string> ids;
  GuardConnectionHandler handler{
      [&] { ids.clear(); },
      [&](GuardConnection&& g) { ids.push_back(g.id + "@" + g.metadata.host); }};
  auto read = read_guard_connections(body, handler);
  if (!read) return std::unexpected(read.error());
  return ids;
}

TEST_F(ControllerIntegration, ReadsTheConnectionsReplyEachWay) {
  std::string entries;
  for (int i = 1; i <= 6; ++i) {
    entries += fmt::format(
        R"({}{{"id":"f{}","metadata":{{"network":"udp","host":"h{}.test","destinationPort":"443"}},"upload":{},"chains":["node-a","Auto / HK"]}})",
        i > 1 ? "," : "", i, i, i * 10);
  }
  core_.set_faults(R"({"connections":[)" + entries + "]}");
  ControllerClient c = client();

  auto full = run(controller_get<ConnectionsDocument>(c, "connections")).value();
  ASSERT_EQ(full.connections.size(), 6u);
  EXPECT_EQ(full.connections[5].upload, 60u);
  EXPECT_EQ(full.connections[0].metadata.network.kind, NetworkName::Kind::udp);

  auto sampled = run(controller_get<ConnectionSummary>(c, "connections")).value();
  EXPECT_EQ(sampled.connections.count, 6u);
  ASSERT_EQ(sampled.connections.records.size(), 4u);
  EXPECT_EQ(sampled.connections.records[3].id, "f4");

  EXPECT_EQ(run(controller_get<ConnectionStats>(c, "connections")).value().connections, 6u);

  auto guarded =
      run(controller_get_with<std::vector<std::string>>(c, "connections", 0, &guard_ids));
  EXPECT_THAT(guarded.value(), ElementsAre("f1@h1.test", "f2@h2.test", "f3@h3.test", "f4@h4.test",
                                           "f5@h5.test", "f6@h6.test"));
}

TEST_F(ControllerIntegration, QueriesDnsAndDropsUnusableAnswers) {
  core_.set_faults(
      R"({"dns":{"multi.test":["192.0.2.1","198.18.0.9","2001:db8::1","192.0.2.1","fdfe:dcba:9876::5"]}})");
  ControllerClient c = client();

  auto addresses = run(query_dns(c, "multi.test")).value();
  std::vector<std::string> texts;
  for (const auto& a : addresses)
    texts.push_back(a.to_string());
  EXPECT_THAT(texts, ElementsAre("192.0.2.1", "2001:db8::1"));
  bool asked_a = false;
  for (const auto& r : core_.requests()) {
    asked_a = asked_a || field(r, "target") == "/dns/query?name=multi.test&type=A";
  }
  EXPECT_TRUE(asked_a);

  // A fake address and no IPv6 answer: nothing usable.
  EXPECT_EQ(run(query_dns(c, "fake.test")).error().message(), "未查到目标地址");
  // Outside the fake range and unknown: the core answers NXDOMAIN.
  EXPECT_EQ(run(query_dns_type(c, "router.lan", "A")).error().message(), "DNS 查询未返回地址");
  EXPECT_EQ(run(query_dns(c, "router.lan")).error().message(), "未查到目标地址");

  ASSERT_TRUE(run(flush_dns_cache(c)));
  EXPECT_EQ(field(last_request(), "method"), "POST");
  EXPECT_EQ(field(last_request(), "target"), "/cache/dns/flush");
}

asio::awaitable<std::pair<unsigned, std::optional<std::uint32_t>>> probe_node(ControllerClient c,
                                                                              std::string node) {
  ProbeSpec spec{"https://probe.test/generate 204", ""};
  auto response = co_await send_delay_probe(c, node, std::move(spec));
  if (!response) co_return std::pair{0u, std::optional<std::uint32_t>{}};
  unsigned status = response->status();
  if (status != 200) co_return std::pair{status, std::optional<std::uint32_t>{}};
  auto delay = co_await measure_one(std::move(*response));
  co_return std::pair{status, delay ? std::optional<std::uint32_t>(*delay) : std::nullopt};
}

asio::awaitable<Result<std::uint32_t>> healthcheck(ControllerClient c) {
  ProbeSpec spec{"https://probe.test/204", "204"};
  std::string provider = "pool", node = "pooled-1";
  auto response = co_await send_provider_healthcheck(c, provider, node, std::move(spec));
  if (!response) co_return std::unexpected(response.error());
  if (response->status() != 200) co_return std::unexpected(api_response_error(response->status()));
  co_return co_await measure_one(std::move(*response));
}

TEST_F(ControllerIntegration, ProbesDelaysAndReportsTheCoresStatus) {
  core_.set_faults(
      R"({"delays":{"node-a":{"status":200,"delay":120},"node-b":{"status":503},"node-c":{"status":504},"node-d":{"status":404}}})");
  ControllerClient c = client();

  EXPECT_EQ(run(probe_node(c, "node-a")), (std::pair{200u, std::optional<std::uint32_t>(120)}));
  EXPECT_EQ(
      field(last_request(), "target"),
      "/proxies/node-a/delay?url=https%3A%2F%2Fprobe.test%2Fgenerate+204&timeout=5000&expected=");
  EXPECT_EQ(run(get_proxy(c, "node-a")).value().history, 120u);
  EXPECT_EQ(run(probe_node(c, "node-b")).first, 503u);
  EXPECT_EQ(run(probe_node(c, "node-c")).first, 504u);
  EXPECT_EQ(run(probe_node(c, "node-d")).first, 404u);
  EXPECT_EQ(run(probe_node(c, "pooled-1")).first, 404u);  // provider nodes are not under proxies

  EXPECT_GT(run(healthcheck(c)).value(), 0u);
  EXPECT_EQ(field(last_request(), "target"),
            "/providers/proxies/pool/pooled-1/"
            "healthcheck?url=https%3A%2F%2Fprobe.test%2F204&timeout=5000&expected=204");
}

struct ErrorRow {
  std::string name;
  std::string faults;
  std::string path;  // a one-segment read
  std::string expected;
};

TEST_F(ControllerIntegration, ReportsStatusAndSizeFailures) {
  const std::vector<ErrorRow> rows{
      {"not_found", "{}", "nope", "mihomo API 返回 404 Not Found"},
      {"declared_over_limit", R"({"oversized":{"GET /proxies":{"bytes":33554433}}})", "proxies",
       "mihomo API 响应超过 32 MiB 限制"},
      {"streamed_over_limit", R"({"oversized":{"GET /proxies":{"bytes":33554433,"chunked":true}}})",
       "proxies", "API 响应超过 32 MiB 限制"},
      {"declared_at_limit", R"({"oversized":{"GET /proxies":{"bytes":33554432}}})", "proxies", ""},
  };
  ControllerClient c = client();
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    core_.set_faults(row.faults);
    auto r = run(controller_get<ProxiesDocument>(c, row.path));
    if (row.expected.empty()) {
      ASSERT_TRUE(r) << r.error().chain_text();
      EXPECT_TRUE(r->proxies.contains("Auto / HK"));
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().chain_text(), row.expected);
    }
  }

  ControllerClient wrong =
      ControllerClient::create(core_.controller_port(), "wrong", pool_).value();
  auto refused = run(controller_get<ConfigStatus>(wrong, "configs"));
  EXPECT_EQ(refused.error().chain_text(), "mihomo API 返回 401 Unauthorized");
  ASSERT_NE(refused.error().payload<ControllerStatusError>(), nullptr);
  EXPECT_EQ(refused.error().payload<ControllerStatusError>()->status, 401);
  EXPECT_EQ(run(select_proxy(wrong, "Auto / HK", "node-b")).error().message(),
            "mihomo API 返回 401 Unauthorized");
}

const ControllerTimeouts kShortLimits{
    std::chrono::milliseconds(1000), std::chrono::milliseconds(1500),
    std::chrono::milliseconds(600), std::chrono::milliseconds(300)};

TEST_F(ControllerIntegration, AHungReadIsRetriedOnceAndReportsBothTimeOuts) {
  core_.set_faults(R"({"slow":{"GET /configs":4000}})");
  ControllerClient c = client(kShortLimits);
  std::string target = "/configs";
  std::size_t before = sent(target);
  auto r = run(controller_get<ConfigStatus>(c, "configs"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().chain_text(),
            "无法连接 mihomo 控制接口: mihomo 控制查询失败，已用新连接重试一次: "
            "等待 mihomo 控制接口响应超时: 控制查询重试超时");
  ASSERT_NE(transport_failure(r.error()), nullptr);
  EXPECT_EQ(*transport_failure(r.error()), TransportFailure::timeout);
  EXPECT_EQ(sent(target) - before, 2u);

  // A write is sent once and fails with the client's own time-out.
  core_.set_faults(R"({"slow":{"*":4000}})");
  target = "/proxies/Auto%20%2F%20HK";
  before = sent(target);
  EXPECT_EQ(run(select_proxy(c, "Auto / HK", "node-b")).error().chain_text(),
            "等待 mihomo 控制接口响应超时");
  EXPECT_EQ(sent(target) - before, 1u);
}

TEST_F(ControllerIntegration, AReadThatFailsOnItsFirstConnectionIsRetriedOnce) {
  ControllerClient c = client();
  std::string target = "/configs";
  core_.set_faults(R"({"drop_connections":1})");
  std::size_t before = sent(target);
  EXPECT_EQ(run(controller_get<ConfigStatus>(c, "configs")).value().mode, "rule");
  EXPECT_EQ(sent(target) - before, 2u);

  core_.set_faults(R"({"drop_connections":2})");
  before = sent(target);
  auto failed = run(controller_get<ConfigStatus>(c, "configs"));
  ASSERT_FALSE(failed);
  EXPECT_THAT(failed.error().chain_text(),
              StartsWith("无法连接 mihomo 控制接口: mihomo 控制查询失败，已用新连接重试一次: "
                         "读取 mihomo 控制响应头失败"));
  EXPECT_EQ(sent(target) - before, 2u);
  before = sent(target);
  EXPECT_TRUE(run(controller_get<ConfigStatus>(c, "configs")));
  EXPECT_EQ(sent(target) - before, 1u);

  // Writes are never retried.
  core_.set_faults(R"({"drop_connections":1,"again":true})");
  target = "/proxies/Auto%20%2F%20HK";
  before = sent(target);
  EXPECT_THAT(run(select_proxy(c, "Auto / HK", "node-b")).error().chain_text(),
              StartsWith("读取 mihomo 控制响应头失败"));
  EXPECT_EQ(sent(target) - before, 1u);
}

// Reads the log stream until `wanted` has arrived, or gives up after kPatience.
asio::awaitable<bool> read_stream_until(ControllerResponse& response, std::string& seen,
                                        std::string wanted) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer limit(co_await asio::this_coro::executor, vantrell::testing::kPatience);
  std::array<char, 4096> buffer{};
  while (seen.find(wanted) == std::string::npos) {
    auto step = co_await (response.read_some(buffer.data(), buffer.size()) ||
                          limit.async_wait(asio::use_awaitable));
    if (step.index() == 1) co_return false;
    auto& got = std::get<0>(step);
    if (!got || *got == 0) co_return false;
    seen.append(buffer.data(), *got);
  }
  co_return true;
}

JsonValue mode_patch(const char* mode) {
  return JsonValue(JsonValue::Object{{"mode", JsonValue(mode)}});
}

asio::awaitable<std::string> follow_logs(ControllerClient c) {
  ControllerUrl url = controller_url(c, {"logs"}).value();
  url.append_query_pair("level", "info");
  ControllerRequest request = controller_request(c, Method::get, std::move(url));
  request.total_limit = false;
  auto response = co_await send_with_retry(c, std::move(request));
  if (!response) co_return "send: " + response.error().chain_text();
  auto checked = check_status(std::move(*response));
  if (!checked) co_return "status: " + checked.error().chain_text();
  std::string seen;
  if (!co_await read_stream_until(*checked, seen,
                                  std::string(R"("payload":"hello from the core"})")))
    co_return seen;
  auto patched = co_await patch_configs(c, mode_patch("direct"));
  if (!patched) co_return "patch: " + patched.error().chain_text();
  co_await read_stream_until(*checked, seen, std::string("Switched to direct mode"));
  co_return seen;
}

TEST_F(ControllerIntegration, StreamsLogLinesAsTheyHappen) {
  core_.set_faults(R"({"log_lines":[{"type":"info","payload":"hello from the core"}]})");
  std::string seen = run(follow_logs(client()));
  EXPECT_THAT(seen, HasSubstr(R"({"type":"info","payload":"hello from the core"})"
                              "\n"));
  EXPECT_THAT(seen, HasSubstr(R"({"type":"info","payload":"Switched to direct mode"})"
                              "\n"));
  EXPECT_EQ(sent("/logs?level=info"), 1u);
}

}  // namespace
}  // namespace vantrell::core::controller
