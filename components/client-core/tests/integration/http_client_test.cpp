// The outside HTTP client against the scripted HTTPS server: bodies in every
// framing, certificate failures and their kinds, redirect policies, broken
// and refused connections, cancellation, proxy routes through the stand-in
// core's mixed port and its SOCKS listener with the route record, and the
// clients of the preset.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/download/download.hpp"
#include "client-core/download/route_record.hpp"
#include "client-core/http/client_preset.hpp"
#include "client-core/http/request_error.hpp"
#include "https_fixture.hpp"
#include "net_harness.hpp"
#include "stand_in.hpp"

namespace vantrell::core::test_net {

asio::awaitable<Result<Fetched>> fetch(http::HttpClient client, http::HttpRequest request) {
  Result<http::HttpResponse> response = co_await client.send(std::move(request));
  if (!response) co_return std::unexpected(std::move(response.error()));
  Fetched out{response->status(),         response->url(),        response->headers(),
              response->content_length(), response->connection(), {}};
  for (;;) {
    Result<std::optional<std::string>> chunk = co_await response->next_chunk();
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    if (!*chunk) break;
    out.body += **chunk;
  }
  co_return out;
}

namespace {

using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using ::testing::HasSubstr;
using ::testing::Not;
using vantrell::testing::Framing;
using vantrell::testing::HttpsFixture;
using vantrell::testing::LeafKind;
using vantrell::testing::Piece;
using vantrell::testing::ScriptedReply;

std::string random_bytes(std::size_t n) {
  std::mt19937 gen(7);
  std::string s(n, '\0');
  for (char& c : s)
    c = static_cast<char>(gen());
  return s;
}

http::HttpClient make_client(http::HttpClientConfig config) {
  auto client = http::HttpClient::build(std::move(config));
  EXPECT_TRUE(client) << client.error().chain_text();
  return std::move(*client);
}

http::HttpClient trusting_http_client(http::RedirectPolicy redirects = {}) {
  http::HttpClientConfig config = http_client_builder(test_roots());
  config.redirects = std::move(redirects);
  return make_client(std::move(config));
}

const http::HttpFailure& failure_of(const Error& error) {
  static const http::HttpFailure none{};
  const http::HttpFailure* f = http::http_failure(error);
  EXPECT_NE(f, nullptr) << error.chain_text();
  return f ? *f : none;
}

class HttpClientTest : public ::testing::Test {
 protected:
  template <class T>
  T run_task(asio::awaitable<T> task) {
    return vantrell::testing::run_task(io_, std::move(task));
  }

  asio::io_context io_;
};

// --- bodies ------------------------------------------------------------------

struct FramingCase {
  std::string name;
  Framing framing;
  bool tls;
};

class Bodies : public HttpClientTest, public ::testing::WithParamInterface<FramingCase> {};

TEST_P(Bodies, ArriveWholeInEveryFraming) {
  HttpsFixture server({.tls = GetParam().tls, .leaf = LeafKind::valid, .tls12_only = false});
  // Many pieces, so that chunks arrive faster than the reader takes them
  // and the transfer pauses and resumes.
  std::string body = random_bytes(3 * 1024 * 1024 + 17);
  ScriptedReply reply;
  reply.framing = GetParam().framing;
  reply.headers = {{"X-Raw", "a\xff\xfe b"}, {"subscription-userinfo", "upload=1; total=2"}};
  for (std::size_t at = 0; at < body.size(); at += 256 * 1024)
    reply.body.push_back(Piece{body.substr(at, 256 * 1024)});
  server.on("/file?x=1", reply);

  Result<Fetched> got = run_task(fetch(trusting_http_client(), get(server.url("/file?x=1"))));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_EQ(got->status, 200u);
  EXPECT_TRUE(got->body == body) << "body of " << got->body.size() << " bytes differs";
  EXPECT_EQ(got->length, GetParam().framing == Framing::length
                             ? std::optional<std::uint64_t>(body.size())
                             : std::nullopt);
  EXPECT_THAT(got->headers, ::testing::Contains(http::HttpHeader{"X-Raw", "a\xff\xfe b"}));
  EXPECT_EQ(got->connection.local_ip, "127.0.0.1");
  EXPECT_EQ(got->connection.remote_port, server.port());
  EXPECT_EQ(got->url, server.url("/file?x=1"));
}

INSTANTIATE_TEST_SUITE_P(Cases, Bodies,
                         ::testing::Values(FramingCase{"length_tls", Framing::length, true},
                                           FramingCase{"chunked_tls", Framing::chunked, true},
                                           FramingCase{"close_tls", Framing::close, true},
                                           FramingCase{"length_plain", Framing::length, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(HttpClientTest, ABodyShorterThanDeclaredIsABodyFailure) {
  HttpsFixture server;
  ScriptedReply reply = vantrell::testing::text_reply(std::string(50, 'x'));
  reply.framing = Framing::declared;
  reply.declared_length = 100;
  server.on("/short", reply);

  Result<Fetched> got = run_task(fetch(trusting_http_client(), get(server.url("/short"))));
  ASSERT_FALSE(got);
  EXPECT_EQ(failure_of(got.error()).kind, http::HttpFailureKind::body);
  EXPECT_TRUE(should_retry_download(got.error(), 0));
}

TEST_F(HttpClientTest, AConnectionClosedWithoutAnswerFails) {
  HttpsFixture server;
  ScriptedReply reply;
  reply.hang_up = true;
  server.on("/drop", reply);
  Result<Fetched> got = run_task(fetch(trusting_http_client(), get(server.url("/drop"))));
  ASSERT_FALSE(got);
  EXPECT_EQ(failure_of(got.error()).kind, http::HttpFailureKind::request);
  EXPECT_TRUE(should_retry_download(got.error(), 0)) << got.error().chain_text();
}

TEST_F(HttpClientTest, ARefusedConnectionIsTransient) {
  std::uint16_t closed = vantrell::testing::free_port();
  Result<Fetched> got =
      run_task(fetch(trusting_http_client(), get(fmt::format("https://127.0.0.1:{}/", closed))));
  ASSERT_FALSE(got);
  EXPECT_EQ(failure_of(got.error()).kind, http::HttpFailureKind::connect);
  EXPECT_EQ(failure_of(got.error()).io, std::errc::connection_refused);
  EXPECT_TRUE(should_retry_download(got.error(), 0));
  EXPECT_EQ(request_error_text(got.error(), "下载").message(), "下载网络连接失败");
}

// --- certificates --------------------------------------------------------------

struct TrustCase {
  std::string name;
  LeafKind leaf;
  http::TrustedRoots roots;
  bool accepted;
};

class Certificates : public HttpClientTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(Certificates, AreCheckedAgainstTheGivenRootsOnly) {
  const TrustCase& c = GetParam();
  HttpsFixture server({.tls = true, .leaf = c.leaf, .tls12_only = false});
  server.on("/", vantrell::testing::text_reply("hello"));
  Result<Fetched> got =
      run_task(fetch(make_client(http_client_builder(c.roots)), get(server.url("/"))));
  if (c.accepted) {
    ASSERT_TRUE(got) << got.error().chain_text();
    EXPECT_EQ(got->body, "hello");
    return;
  }
  ASSERT_FALSE(got);
  EXPECT_EQ(failure_of(got.error()).kind, http::HttpFailureKind::certificate)
      << got.error().chain_text();
  EXPECT_FALSE(should_retry_download(got.error(), 0));
  EXPECT_EQ(request_error_text(got.error(), "下载").message(),
            "下载证书校验失败，请检查系统时间或代理证书");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Certificates,
    ::testing::Values(TrustCase{"valid", LeafKind::valid, test_roots(), true},
                      TrustCase{"builtin_roots_only", LeafKind::valid, {}, false},
                      TrustCase{"with_the_platform_store", LeafKind::valid, {true, ""}, false},
                      TrustCase{"expired", LeafKind::expired, test_roots(), false},
                      TrustCase{"not_yet_valid", LeafKind::not_yet_valid, test_roots(), false},
                      TrustCase{"wrong_name", LeafKind::wrong_name, test_roots(), false},
                      TrustCase{"unknown_issuer", LeafKind::unknown_issuer, test_roots(true),
                                false}),
    [](const auto& info) { return info.param.name; });

TEST(TrustedRoots, ABrokenExtraRootFailsTheBuild) {
  auto client = http::HttpClient::build(http_client_builder({false, "not a certificate"}));
  ASSERT_FALSE(client);
  EXPECT_EQ(client.error().message(), "附加根证书无效");
}

// --- redirects -------------------------------------------------------------------

class Redirects : public HttpClientTest {
 protected:
  Redirects() { server_.on("/final", vantrell::testing::text_reply("arrived")); }
  // A chain of `hops` redirects ending at /final.
  std::string chain(int hops) {
    for (int i = 0; i < hops; ++i) {
      std::string next = i + 1 < hops ? fmt::format("/hop/{}", i + 1) : "/final";
      server_.on(fmt::format("/hop/{}", i), vantrell::testing::redirect_reply(302, next));
    }
    return server_.url("/hop/0");
  }
  HttpsFixture server_;
};

TEST_F(Redirects, NoRedirectsHandsTheRedirectBack) {
  server_.on("/moved", vantrell::testing::redirect_reply(301, "/final"));
  Result<Fetched> got = run_task(
      fetch(trusting_http_client(http::follow_no_redirects()), get(server_.url("/moved"))));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_EQ(got->status, 301u);
  EXPECT_THAT(got->headers, ::testing::Contains(http::HttpHeader{"Location", "/final"}));
  EXPECT_EQ(server_.request_count(), 1u);
}

TEST_F(Redirects, TenAreFollowedAndOneMoreFails) {
  Result<Fetched> got = run_task(fetch(trusting_http_client(), get(chain(10))));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_EQ(got->body, "arrived");
  EXPECT_EQ(got->url, server_.url("/final"));

  got = run_task(fetch(trusting_http_client(), get(chain(11))));
  ASSERT_FALSE(got);
  EXPECT_EQ(failure_of(got.error()).kind, http::HttpFailureKind::redirect);
  EXPECT_EQ(got.error().message(), "too many redirects");
}

TEST_F(Redirects, APolicyCanRefuseATarget) {
  // The shape of the update download's rule: https targets on one host only.
  http::RedirectPolicy pinned = [](const http::RedirectStep& step) {
    if (step.followed < 5 && std::string_view(step.to).starts_with("https://localhost:"))
      return http::RedirectDecision::follow();
    return http::RedirectDecision::fail("下载重定向地址无效");
  };
  server_.on("/ok", vantrell::testing::redirect_reply(302, server_.url("/final")));
  server_.on("/elsewhere",
             vantrell::testing::redirect_reply(302, server_.url("/final", "127.0.0.1")));
  server_.on("/plain", vantrell::testing::redirect_reply(307, "http://localhost:1/final"));

  Result<Fetched> got = run_task(fetch(trusting_http_client(pinned), get(server_.url("/ok"))));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_EQ(got->body, "arrived");
  for (const char* refused : {"/elsewhere", "/plain"}) {
    got = run_task(fetch(trusting_http_client(pinned), get(server_.url(refused))));
    ASSERT_FALSE(got) << refused;
    EXPECT_EQ(got.error().message(), "下载重定向地址无效");
  }
}

TEST_F(Redirects, CredentialsStayOnTheirHost) {
  server_.on("/same", vantrell::testing::redirect_reply(302, "/other"));
  server_.on("/other", vantrell::testing::redirect_reply(303, server_.url("/final", "127.0.0.1")));
  http::HttpRequest request = get(server_.url("/same"));
  request.headers = {{"Authorization", "Bearer s3cret"}, {"Accept", "text/plain"}};
  Result<Fetched> got = run_task(fetch(trusting_http_client(), request));
  ASSERT_TRUE(got) << got.error().chain_text();
  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[1].header("Authorization"), "Bearer s3cret");
  EXPECT_EQ(requests[2].target, "/final");
  EXPECT_EQ(requests[2].header("Authorization"), std::nullopt);
  EXPECT_EQ(requests[2].header("Accept"), "text/plain");
}

// --- cancellation -----------------------------------------------------------------

asio::awaitable<bool> send_racing_a_timer(http::HttpClient client, std::string url) {
  asio::steady_timer timer(co_await asio::this_coro::executor, 100ms);
  auto send = client.send(get(std::move(url)));
  auto wait = timer.async_wait(asio::use_awaitable);
  std::variant<Result<http::HttpResponse>, std::monostate> outcome =
      co_await (std::move(send) || std::move(wait));
  co_return outcome.index() == 1;
}

asio::awaitable<Result<std::string>> first_chunk_then_drop(http::HttpClient client,
                                                           std::string url) {
  Result<http::HttpResponse> response = co_await client.send(get(std::move(url)));
  if (!response) co_return std::unexpected(std::move(response.error()));
  Result<std::optional<std::string>> chunk = co_await response->next_chunk();
  if (!chunk) co_return std::unexpected(std::move(chunk.error()));
  co_return chunk->value_or("");
}

TEST_F(HttpClientTest, AnAbandonedRequestClosesItsConnection) {
  HttpsFixture server;
  ScriptedReply held;
  held.head_gate = 1;  // never opened
  server.on("/held", held);
  EXPECT_TRUE(run_task(send_racing_a_timer(trusting_http_client(), server.url("/held"))));
  EXPECT_TRUE(server.wait_until_closed(vantrell::testing::kPatience));

  ScriptedReply trickle;
  trickle.body = {Piece{"first"}, Piece{"second", 0ms, 2}};
  server.on("/trickle", trickle);
  Result<std::string> first =
      run_task(first_chunk_then_drop(trusting_http_client(), server.url("/trickle")));
  ASSERT_TRUE(first) << first.error().chain_text();
  EXPECT_EQ(*first, "first");
  EXPECT_TRUE(server.wait_until_closed(vantrell::testing::kPatience));
}

// --- proxies ------------------------------------------------------------------------

// A core whose rules send everything to a group that chose DIRECT, and a
// SOCKS listener fixed to DIRECT (the direct download port).
std::string core_body(std::uint16_t socks_port) {
  return "proxies:\n"
         "  - {name: node-a, type: ss, server: 192.0.2.1, port: 8388, cipher: aes-128-gcm, "
         "password: x}\n"
         "proxy-groups:\n"
         "  - {name: Downloads, type: select, proxies: [DIRECT, node-a]}\n"
         "rules:\n"
         "  - MATCH,Downloads\n"
         "listeners:\n"
         "  - {name: direct-downloads, type: socks, port: " +
         std::to_string(socks_port) + ", proxy: DIRECT}\n";
}

// Sets an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

class ProxyRoutes : public HttpClientTest {
 protected:
  ProxyRoutes()
      : socks_port_(vantrell::testing::free_port()), core_([this] {
          vantrell::testing::StandInCore::Options o;
          o.body = core_body(socks_port_);
          return o;
        }()) {
    server_.on("/data", vantrell::testing::text_reply("through the core"));
  }

  controller::ControllerClient controller() {
    return controller::ControllerClient::create(core_.controller_port(), core_.secret(), pool_)
        .value();
  }

  http::HttpClient routed(std::optional<std::string> proxy) {
    auto config = apply_download_route(http_client_builder(test_roots()),
                                       DownloadRoute{std::move(proxy), kRouteCoreProxy});
    EXPECT_TRUE(config) << config.error().chain_text();
    return make_client(std::move(*config));
  }

  BlockingPool pool_{1};
  std::uint16_t socks_port_;
  vantrell::testing::StandInCore core_;
  HttpsFixture server_;
};

struct Routed {
  std::string body;
  std::optional<std::string> raw_route;
  std::optional<std::string> described;
};

asio::awaitable<Result<Routed>> fetch_with_route(http::HttpClient client, std::string url,
                                                 controller::ControllerClient controller) {
  Result<http::HttpResponse> response = co_await client.send(get(std::move(url)));
  if (!response) co_return std::unexpected(std::move(response.error()));
  RequestRoute route =
      record_request_route(co_await asio::this_coro::executor, *response, std::move(controller));
  Routed out;
  for (;;) {
    Result<std::optional<std::string>> chunk = co_await response->next_chunk();
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    if (!*chunk) break;
    out.body += **chunk;
  }
  co_await wait_watched_flag(route.finished);
  out.raw_route = route.record.get();
  out.described = describe_request_route(route.record);
  co_return out;
}

TEST_F(ProxyRoutes, CoreProxyAndDirectPortCarryTheRequestAndNameTheChain) {
  for (std::string proxy : {fmt::format("http://127.0.0.1:{}", core_.mixed_port()),
                            fmt::format("socks5h://127.0.0.1:{}", socks_port_)}) {
    Result<Routed> got =
        run_task(fetch_with_route(routed(proxy), server_.url("/data"), controller()));
    ASSERT_TRUE(got) << proxy << ": " << got.error().chain_text();
    EXPECT_EQ(got->body, "through the core");
    // The listener's fixed DIRECT, or the rule's group that chose DIRECT:
    // outer group first, the node last.
    EXPECT_EQ(got->raw_route, proxy.starts_with("socks") ? "DIRECT" : "Downloads → DIRECT");
    EXPECT_EQ(got->described, "DIRECT");
  }
  EXPECT_EQ(server_.request_count(), 2u);
}

TEST_F(ProxyRoutes, ARouteWithoutTheCoreLeavesTheRecordEmpty) {
  Result<Routed> got =
      run_task(fetch_with_route(routed(std::nullopt), server_.url("/data"), controller()));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_EQ(got->described, std::nullopt);
}

TEST_F(ProxyRoutes, ProxyFailuresReadAsProxyFailures) {
  std::uint16_t closed = vantrell::testing::free_port();
  Result<Fetched> got = run_task(
      fetch(routed(fmt::format("http://127.0.0.1:{}", closed)), get(server_.url("/data"))));
  ASSERT_FALSE(got);
  EXPECT_EQ(failure_of(got.error()).kind, http::HttpFailureKind::proxy);
  EXPECT_EQ(request_error_text(got.error(), "下载").message(), "下载代理连接失败");

  // The stand-in refuses anything beyond loopback: the tunnel is refused.
  got = run_task(fetch(routed(fmt::format("http://127.0.0.1:{}", core_.mixed_port())),
                       get("https://192.0.2.1/")));
  ASSERT_FALSE(got);
  EXPECT_EQ(request_error_text(got.error(), "下载").message(), "下载代理连接失败")
      << got.error().chain_text();
}

TEST_F(ProxyRoutes, EnvironmentProxiesAreIgnored) {
  ScopedEnv https_proxy("https_proxy", "http://127.0.0.1:9");
  ScopedEnv all_proxy("ALL_PROXY", "http://127.0.0.1:9");
  Result<Fetched> got = run_task(fetch(routed(std::nullopt), get(server_.url("/data"))));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_EQ(got->body, "through the core");
}

// --- preset clients -------------------------------------------------------------------

TEST_F(ProxyRoutes, RegionalClientsGoThroughTheCoreAndShareTheirPools) {
  auto clients = RegionalClients::create(core_.mixed_port(), test_roots());
  ASSERT_TRUE(clients) << clients.error().chain_text();
  auto standard = clients->client(false);
  auto again = clients->client(false);
  auto tls13 = clients->client(true);
  auto tls13_again = clients->client(true);
  ASSERT_TRUE(standard && again && tls13 && tls13_again);
  EXPECT_TRUE(standard->shares_pool_with(*again));
  EXPECT_TRUE(tls13->shares_pool_with(*tls13_again));
  EXPECT_FALSE(standard->shares_pool_with(*tls13));
  EXPECT_EQ(standard->config().proxy, fmt::format("http://127.0.0.1:{}", core_.mixed_port()));

  // Redirect answers go back to the test unchanged.
  server_.on("/moved", vantrell::testing::redirect_reply(302, "/data"));
  Result<Fetched> got = run_task(fetch(*standard, get(server_.url("/moved"))));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_EQ(got->status, 302u);

  // The TLS 1.3 variant refuses a server that stops at TLS 1.2.
  HttpsFixture old_server({.tls = true, .leaf = LeafKind::valid, .tls12_only = true});
  old_server.on("/data", vantrell::testing::text_reply("old"));
  got = run_task(fetch(*standard, get(old_server.url("/data"))));
  ASSERT_TRUE(got) << got.error().chain_text();
  got = run_task(fetch(*tls13, get(old_server.url("/data"))));
  ASSERT_FALSE(got);
  EXPECT_EQ(failure_of(got.error()).kind, http::HttpFailureKind::tls) << got.error().chain_text();
}

// The connection cache: with room for one idle connection, a request to
// another server pushes out the first server's idle connection; with
// libcurl's own bound both stay for reuse.
struct CacheCase {
  std::string name;
  std::size_t max_idle;
  std::size_t first_server_connections;
};

class ConnectionCache : public HttpClientTest, public ::testing::WithParamInterface<CacheCase> {};

TEST_P(ConnectionCache, KeepsAtMostTheIdleConnectionsItIsAllowed) {
  HttpsFixture first({.tls = false, .leaf = LeafKind::valid, .tls12_only = false});
  HttpsFixture second({.tls = false, .leaf = LeafKind::valid, .tls12_only = false});
  first.on("/a", vantrell::testing::text_reply("a"));
  second.on("/b", vantrell::testing::text_reply("b"));
  http::HttpClientConfig config = http_client_builder(test_roots());
  config.max_idle_connections = GetParam().max_idle;
  http::HttpClient client = make_client(std::move(config));
  for (const std::string& url :
       {first.url("/a"), first.url("/a"), second.url("/b"), first.url("/a")}) {
    Result<Fetched> got = run_task(fetch(client, get(url)));
    ASSERT_TRUE(got) << got.error().chain_text();
  }
  EXPECT_EQ(first.accepted_connections(), GetParam().first_server_connections);
  EXPECT_EQ(second.accepted_connections(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bounds, ConnectionCache,
                         ::testing::Values(CacheCase{"curl_default", 0, 1},
                                           CacheCase{"one_idle", 1, 2}),
                         [](const auto& info) { return info.param.name; });

TEST(RouteClients, OneOutcomePerRouteInOrder) {
  std::vector<DownloadRoute> routes = {{"http://127.0.0.1:7897", kRouteCoreProxy},
                                       {"not a proxy", kRouteSystemProxy},
                                       {std::nullopt, kRouteSystemNetwork}};
  std::vector<RouteClient> clients = route_clients(routes, test_roots(true));
  ASSERT_EQ(clients.size(), 3u);
  for (std::size_t i = 0; i < routes.size(); ++i) {
    EXPECT_EQ(clients[i].proxy, routes[i].proxy);
    EXPECT_EQ(clients[i].label, routes[i].label);
  }
  ASSERT_TRUE(clients[0].client);
  EXPECT_EQ(clients[0].client->config().user_agent, "Vantrell/0.7.5");
  EXPECT_EQ(clients[0].client->config().total_timeout, 12s);
  EXPECT_FALSE(clients[1].client);
  ASSERT_TRUE(clients[2].client);
  EXPECT_EQ(clients[2].client->config().proxy, std::nullopt);
}

}  // namespace
}  // namespace vantrell::core::test_net
