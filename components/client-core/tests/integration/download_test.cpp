// Downloads with limits and the subscription download against the scripted
// HTTPS server: the head wait, the stall limit and the speed floor on a
// clock the test moves, the route walk, the subscription's headers, size
// limits, status and format errors over the routes (through the stand-in
// core), and its race against cancellation and the core's stop.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "client-core/config/subscription_config.hpp"
#include "client-core/download/download.hpp"
#include "client-core/http/client_preset.hpp"
#include "client-core/subscription/subscription_download.hpp"
#include "https_fixture.hpp"
#include "manual_clock.hpp"
#include "net_harness.hpp"
#include "stand_in.hpp"

namespace vantrell::core::test_net {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using vantrell::testing::Framing;
using vantrell::testing::HttpsFixture;
using vantrell::testing::ManualClock;
using vantrell::testing::Piece;
using vantrell::testing::ScriptedReply;
using vantrell::testing::settle;
using vantrell::testing::text_reply;

http::HttpClient trusting_client() {
  auto client = http::HttpClient::build(http_client_builder(test_roots()));
  EXPECT_TRUE(client);
  return std::move(*client);
}

// A reply whose pieces each wait for their own gate (1, 2, ...).
ScriptedReply gated(std::size_t pieces, std::size_t piece_size) {
  ScriptedReply reply;
  for (std::size_t i = 0; i < pieces; ++i)
    reply.body.push_back(Piece{std::string(piece_size, 'x'), 0ms, static_cast<int>(i + 1)});
  return reply;
}

// One step of a script: move the clock, then open a gate (none below 0).
struct Step {
  std::chrono::seconds advance;
  int gate = -1;
};

// Plays `steps`, each once the exchange has come to rest: every connection
// parked, every permit used, every committed byte received (by the reader's
// count when given, else acknowledged by the client), and a timer waiting.
asio::awaitable<bool> play(ManualClock& clock, HttpsFixture& server,
                           const std::atomic<std::uint64_t>* received, std::vector<Step> steps) {
  for (const Step& step : steps) {
    bool rested = co_await settle([&] {
      bool bytes_in =
          received ? received->load() == server.committed_bytes() : server.unsent_bytes() == 0;
      return server.request_count() >= 1 && server.parked() && server.pending_permits() == 0 &&
             bytes_in && clock.waiting() > 0;
    });
    if (!rested) co_return false;
    if (step.advance.count() > 0) clock.advance_by(step.advance);
    if (step.gate >= 0) server.open_gate(step.gate);
  }
  co_return true;
}

// Moves the clock to each deadline as soon as something waits for it.
asio::awaitable<bool> keep_time(ManualClock& clock) {
  for (;;) {
    if (!co_await settle([&] { return clock.waiting() > 0; })) co_return false;
    clock.advance_to(*clock.next_deadline());
  }
}

class DownloadLimits : public ::testing::Test {
 protected:
  asio::io_context io_;
  HttpsFixture server_;
  ManualClock clock_;
  std::atomic<std::uint64_t> received_{0};
};

// --- the head wait ------------------------------------------------------------

asio::awaitable<Result<unsigned>> head_status(http::HttpClient client, std::string url,
                                              DownloadClock& clock) {
  Result<http::HttpResponse> response = co_await send_download_request(client, get(url), clock);
  if (!response) co_return std::unexpected(std::move(response.error()));
  co_return response->status();
}

asio::awaitable<bool> wait_out_the_head(ManualClock& clock, HttpsFixture& server) {
  auto held = [&] {
    return server.request_count() == 1 && server.parked() && clock.waiting() == 1;
  };
  if (!co_await settle(held)) co_return false;
  clock.advance_by(29s);
  if (!co_await settle(held)) co_return false;  // still waiting at 29 s
  clock.advance_by(1s);
  co_return true;
}

TEST_F(DownloadLimits, TheHeadIsAwaitedThirtySeconds) {
  ScriptedReply held;
  held.head_gate = 1;
  server_.on("/held", held);
  Result<unsigned> status =
      run_task(io_, head_status(trusting_client(), server_.url("/held"), clock_),
               wait_out_the_head(clock_, server_));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "下载等待响应超时");
  EXPECT_TRUE(should_retry_download(status.error(), 0));
  EXPECT_TRUE(server_.wait_until_closed(vantrell::testing::kPatience));
}

TEST_F(DownloadLimits, ASendFailureIsDescribed) {
  Result<unsigned> status = run_task(
      io_,
      head_status(trusting_client(),
                  fmt::format("https://127.0.0.1:{}/", vantrell::testing::free_port()), clock_));
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error().message(), "下载网络连接失败");
}

// --- the body reader ---------------------------------------------------------------

struct ReadOutcome {
  std::string ending;  // "end" or the error's message
  std::uint64_t bytes = 0;
};

asio::awaitable<ReadOutcome> read_body(http::HttpClient client, std::string url, bool speed_floor,
                                       ManualClock& clock, std::atomic<std::uint64_t>& received,
                                       std::chrono::seconds caller_work) {
  Result<http::HttpResponse> response = co_await send_download_request(client, get(url), clock);
  if (!response) co_return ReadOutcome{response.error().message(), 0};
  DownloadSpeedMonitor monitor = new_speed_monitor(speed_floor, clock.now());
  bool worked = false;
  for (;;) {
    Result<std::optional<std::string>> chunk =
        co_await read_download_chunk(monitor, *response, clock);
    if (!chunk) co_return ReadOutcome{chunk.error().message(), received.load()};
    if (!*chunk) co_return ReadOutcome{"end", received.load()};
    received += (*chunk)->size();
    if (!worked && caller_work.count() > 0) {
      // The caller spends this long on its first chunk (writing, hashing).
      worked = true;
      clock.advance_by(caller_work);
    }
  }
}

struct TrickleCase {
  std::string name;
  std::size_t piece_size;
  bool speed_floor;
  std::chrono::seconds caller_work;
  std::vector<Step> steps;
  ReadOutcome expected;
};

class Trickles : public DownloadLimits, public ::testing::WithParamInterface<TrickleCase> {};

TEST_P(Trickles, EndAsTheTimeRulesSay) {
  const TrickleCase& c = GetParam();
  server_.on("/body", gated(6, c.piece_size));
  ReadOutcome outcome = run_task(io_,
                                 read_body(trusting_client(), server_.url("/body"), c.speed_floor,
                                           clock_, received_, c.caller_work),
                                 play(clock_, server_, &received_, c.steps));
  EXPECT_EQ(outcome.ending, c.expected.ending);
  EXPECT_EQ(outcome.bytes, c.expected.bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, Trickles,
                         ::testing::Values(
                             // 1 KiB every 10 s: the first window ends it, before the stall limit.
                             TrickleCase{"below_the_floor",
                                         1024,
                                         true,
                                         0s,
                                         {{0s, 1}, {10s, 2}, {10s}},
                                         {"下载持续低于 32 KiB/s", 2048}},
                             // Without the floor it runs on until 30 s bring nothing.
                             TrickleCase{"stall_without_floor",
                                         1024,
                                         false,
                                         0s,
                                         {{0s, 1}, {10s, 2}, {10s, 3}, {10s, 4}, {29s}, {1s}},
                                         {"下载超过 30 秒没有收到数据", 4096}},
                             // 40 s of the caller's own work after the first chunk do not count.
                             TrickleCase{"caller_time_excluded",
                                         100 * 1024,
                                         true,
                                         40s,
                                         {{0s, 1}, {0s, 2}, {0s, 3}, {0s, 4}, {0s, 5}, {0s, 6}},
                                         {"end", 600 * 1024}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(DownloadLimits, PartialContentIsRefusedBeforeReading) {
  server_.on("/partial", text_reply("abc", 206));
  ReadOutcome outcome = run_task(
      io_, read_body(trusting_client(), server_.url("/partial"), true, clock_, received_, 0s));
  EXPECT_EQ(outcome.ending, "下载响应不完整（HTTP 206）");
  EXPECT_EQ(outcome.bytes, 0u);
}

// --- the route walk ------------------------------------------------------------------

struct Attempt {
  std::string_view label;
  unsigned index;
  bool speed_floor;
  std::chrono::milliseconds at;
};

struct AttemptLog {
  ManualClock* clock;
  std::vector<Attempt> attempts;
  // The failure of each route by label; a label not listed succeeds.
  std::vector<std::pair<std::string_view, Error>> failures;
};

asio::awaitable<Result<void>> logged_attempt(std::shared_ptr<AttemptLog> log, DownloadRoute route,
                                             unsigned index, bool speed_floor) {
  log->attempts.push_back({route.label, index, speed_floor,
                           std::chrono::duration_cast<std::chrono::milliseconds>(
                               log->clock->now() - log->clock->start())});
  for (const auto& [label, error] : log->failures) {
    if (label == route.label) co_return std::unexpected(error);
  }
  co_return Result<void>{};
}

Result<void> walk(asio::io_context& io, const std::shared_ptr<AttemptLog>& log,
                  std::vector<DownloadRoute> routes) {
  RouteAttempt attempt = [log](const DownloadRoute& route, unsigned index, bool floor) {
    return logged_attempt(log, route, index, floor);
  };
  FailureText text = [](const Error& e) { return e.message(); };
  return run_task(io, walk_download_routes(std::move(routes), attempt, text, *log->clock),
                  keep_time(*log->clock));
}

const std::vector<DownloadRoute> kThreeRoutes = {{"http://127.0.0.1:7897", kRouteCoreProxy},
                                                 {"http://192.0.2.10:3128", kRouteSystemProxy},
                                                 {std::nullopt, kRouteSystemNetwork}};

TEST_F(DownloadLimits, TimeOutsAreTriedTwicePerRoute) {
  auto log = std::make_shared<AttemptLog>();
  log->clock = &clock_;
  Error timeout =
      Error("下载等待响应超时").with_payload(std::make_error_code(std::errc::timed_out));
  for (const auto& route : kThreeRoutes)
    log->failures.emplace_back(route.label, timeout);

  Result<void> walked = walk(io_, log, kThreeRoutes);
  ASSERT_FALSE(walked);
  EXPECT_EQ(walked.error().message(),
            "内核代理：下载等待响应超时；内核代理：下载等待响应超时；"
            "系统代理：下载等待响应超时；系统代理：下载等待响应超时；"
            "系统网络：下载等待响应超时；系统网络：下载等待响应超时（已尝试可用代理和直连）");
  ASSERT_EQ(log->attempts.size(), 6u);
  std::vector<std::tuple<std::string_view, unsigned, bool, std::chrono::milliseconds>> seen;
  for (const Attempt& a : log->attempts)
    seen.emplace_back(a.label, a.index, a.speed_floor, a.at);
  EXPECT_THAT(seen, ElementsAre(std::tuple{kRouteCoreProxy, 0u, true, 0ms},
                                std::tuple{kRouteCoreProxy, 1u, true, 500ms},
                                std::tuple{kRouteSystemProxy, 0u, true, 500ms},
                                std::tuple{kRouteSystemProxy, 1u, true, 1000ms},
                                std::tuple{kRouteSystemNetwork, 0u, true, 1000ms},
                                std::tuple{kRouteSystemNetwork, 1u, false, 1500ms}));
}

TEST_F(DownloadLimits, AStatusErrorMovesStraightToTheNextRoute) {
  auto log = std::make_shared<AttemptLog>();
  log->clock = &clock_;
  log->failures.emplace_back(kRouteCoreProxy, Error("订阅服务器返回 HTTP 404"));
  ASSERT_TRUE(walk(io_, log, kThreeRoutes));
  ASSERT_EQ(log->attempts.size(), 2u);
  EXPECT_EQ(log->attempts[1].label, kRouteSystemProxy);
  EXPECT_EQ(log->attempts[1].at, 0ms);
}

// --- the subscription download -------------------------------------------------------

const std::string kYaml =
    "proxies:\n  - {name: a, type: ss, server: 192.0.2.1, port: 1, cipher: aes-128-gcm, password: "
    "p}\n";
const std::string kAllFailed = "（已尝试可用代理和直连）";

SubscriptionDownloadSetup setup_with(DownloadClock* clock = nullptr, SystemProxyLookup lookup = {},
                                     BlockingPool* pool = nullptr) {
  return SubscriptionDownloadSetup{clock, test_roots(true), std::move(lookup), pool};
}

// A subscription text of exactly `size` bytes.
std::string yaml_of_size(std::size_t size) {
  std::string text = "proxies: []\n#";
  text.append(size - text.size() - 1, 'a');
  text += '\n';
  return text;
}

class SubscriptionDownloads : public ::testing::Test {
 protected:
  Result<SubscriptionDownload> download(std::string url, std::uint64_t packed = 0,
                                        SubscriptionDownloadSetup setup = setup_with()) {
    return run_task(io_, download_subscription_request(std::move(url), packed, std::move(setup)));
  }
  asio::io_context io_;
  HttpsFixture server_;
};

TEST_F(SubscriptionDownloads, SendsExactlyItsHeadersAndKeepsTheUserInfoBytes) {
  ScriptedReply reply = text_reply(kYaml);
  reply.headers = {{"subscription-userinfo", "upload=1; download=2; total=3; expire=\xe9\x01"}};
  server_.on("/sub?token=t", reply);
  BlockingPool pool(1);
  auto got = download(server_.url("/sub?token=t"), 0, setup_with(nullptr, {}, &pool));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_EQ(got->text, kYaml);
  EXPECT_EQ(got->userinfo, "upload=1; download=2; total=3; expire=\xe9\x01");

  auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/sub?token=t");
  EXPECT_THAT(
      requests[0].headers,
      UnorderedElementsAre(Pair("Host", fmt::format("localhost:{}", server_.port())),
                           Pair("User-Agent",
                                "clash.meta mihomo ClashMeta clash-verge ClashVerge "
                                "ClashMetaForAndroid vantrell"),
                           Pair("Accept", "application/yaml, text/yaml, text/x-yaml, */*;q=0.1")));
}

TEST_F(SubscriptionDownloads, FollowsRedirects) {
  server_.on("/old", vantrell::testing::redirect_reply(302, "/sub"));
  server_.on("/sub", text_reply(kYaml));
  auto got = download(server_.url("/old"));
  ASSERT_TRUE(got) << got.error().chain_text();
  EXPECT_EQ(got->text, kYaml);
  EXPECT_EQ(got->userinfo, std::nullopt);
}

struct LimitCase {
  std::string name;
  Framing framing;
  std::size_t size;
  bool accepted;
};

class SizeLimits : public SubscriptionDownloads, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(SizeLimits, TenMebibytesDeclaredOrCounted) {
  const LimitCase& c = GetParam();
  ScriptedReply reply;
  reply.framing = c.framing;
  if (c.framing == Framing::declared) {
    // Declares more than the limit and sends a small body.
    reply.declared_length = c.size;
    reply.body = {Piece{yaml_of_size(100)}};
  } else {
    std::string text = yaml_of_size(c.size);
    for (std::size_t at = 0; at < text.size(); at += 1024 * 1024)
      reply.body.push_back(Piece{text.substr(at, 1024 * 1024)});
  }
  server_.on("/big", reply);
  auto got = download(server_.url("/big"));
  if (c.accepted) {
    ASSERT_TRUE(got) << got.error().chain_text();
    EXPECT_EQ(got->text.size(), c.size);
    return;
  }
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "系统网络：订阅超过 10 MiB 限制" + kAllFailed);
  EXPECT_EQ(server_.request_count(), 1u);  // not a transient failure
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SizeLimits,
    ::testing::Values(
        LimitCase{"exactly_the_limit", Framing::length, kSubscriptionLimit, true},
        LimitCase{"one_byte_more_declared", Framing::length, kSubscriptionLimit + 1, false},
        LimitCase{"one_byte_more_chunked", Framing::chunked, kSubscriptionLimit + 1, false},
        LimitCase{"one_byte_more_until_close", Framing::close, kSubscriptionLimit + 1, false},
        LimitCase{"declared_only", Framing::declared, kSubscriptionLimit + 1, false}),
    [](const auto& info) { return info.param.name; });

struct AnswerCase {
  std::string name;
  ScriptedReply reply;
  std::string message;
};

class Answers : public SubscriptionDownloads, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(Answers, AreJudged) {
  server_.on("/sub", GetParam().reply);
  auto got = download(server_.url("/sub"));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), GetParam().message);
}

const std::string kPlaceholderNodes =
    "proxies:\n"
    "  - {name: 客户端不支持本机场协议, type: ss, server: 1.1.1.1, port: 1, password: p}\n"
    "  - {name: 请更换以下支持协议的代理软件, type: ss, server: 1.1.1.1, port: 1, password: p}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Answers,
    ::testing::Values(AnswerCase{"partial_content", text_reply(kYaml, 206),
                                 "系统网络：下载响应不完整（HTTP 206）" + kAllFailed},
                      AnswerCase{"server_error", text_reply("oops", 503),
                                 "系统网络：订阅服务器返回 HTTP 503" + kAllFailed},
                      AnswerCase{"node_links", text_reply("vmess://abc\nss://def\n"),
                                 "订阅格式不兼容，请选择 Mihomo/Clash Meta YAML 订阅"},
                      AnswerCase{"not_utf8", text_reply("proxies: []\n# \xff\xfe\n"),
                                 "订阅格式不兼容，请选择 Mihomo/Clash Meta YAML 订阅"},
                      AnswerCase{
                          "placeholder_nodes", text_reply(kPlaceholderNodes),
                          "订阅服务器返回客户端兼容提示节点，请选择 Mihomo/Clash Meta YAML 订阅"}),
    [](const auto& info) { return info.param.name; });

TEST_F(SubscriptionDownloads, AFormatErrorOutranksTheFailuresOfOtherRoutes) {
  server_.on("/links", text_reply("vmess://abc\n"));
  std::uint16_t closed = vantrell::testing::free_port();
  SystemProxyLookup lookup = [closed](std::string_view) -> Result<std::optional<std::string>> {
    return fmt::format("http://127.0.0.1:{}", closed);
  };
  auto got = download(server_.url("/links"), 0, setup_with(nullptr, lookup));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "订阅格式不兼容，请选择 Mihomo/Clash Meta YAML 订阅");
  EXPECT_EQ(subscription_format_error_kind(got.error()), 0);
}

TEST_F(SubscriptionDownloads, EveryRouteThroughTheCoreIsTriedOnce) {
  std::uint16_t socks = vantrell::testing::free_port();
  vantrell::testing::StandInCore core([&] {
    vantrell::testing::StandInCore::Options o;
    o.body =
        "listeners:\n  - {name: direct-downloads, type: socks, port: " + std::to_string(socks) +
        ", proxy: DIRECT}\n";
    return o;
  }());
  std::uint64_t packed = pack_core_ports(CorePorts{core.mixed_port(), socks});

  auto got = download(server_.url("/missing"), packed);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(),
            "内核代理：订阅服务器返回 HTTP 404；内核直连：订阅服务器返回 HTTP 404；"
            "系统网络：订阅服务器返回 HTTP 404" +
                kAllFailed);
  EXPECT_EQ(server_.request_count(), 3u);

  server_.on("/sub", text_reply(kYaml));
  auto through_core = download(server_.url("/sub"), packed);
  ASSERT_TRUE(through_core) << through_core.error().chain_text();
  EXPECT_EQ(server_.request_count(), 4u);
  core.stop();
}

TEST_F(SubscriptionDownloads, AnAttemptHasThirtySeconds) {
  // 700 KiB every 10 s stays above the speed floor; the attempt ends at 30 s.
  server_.on("/slow", gated(6, 700 * 1024));
  ManualClock clock;
  auto got =
      run_task(io_, download_subscription_request(server_.url("/slow"), 0, setup_with(&clock)),
               play(clock, server_, nullptr, {{0s, 1}, {10s, 2}, {10s, 3}, {10s}}));
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message(), "系统网络：订阅下载超时" + kAllFailed);
  EXPECT_EQ(server_.request_count(), 1u);
}

// --- the race ----------------------------------------------------------------------------

asio::awaitable<bool> raise_when_waiting(HttpsFixture& server, WatchedFlagSender& flag) {
  if (!co_await settle([&] { return server.request_count() == 1 && server.parked(); }))
    co_return false;
  flag.raise();
  co_return true;
}

class SubscriptionRaces : public SubscriptionDownloads {
 protected:
  SubscriptionRaces() {
    ScriptedReply held;
    held.head_gate = 1;  // never opened
    server_.on("/held", held);
    server_.on("/sub", text_reply(kYaml));
  }
  SubscriptionRace race(std::string target, std::optional<asio::awaitable<bool>> script = {}) {
    return run_task(io_,
                    race_subscription_download(server_.url(target), 0, stop_.receiver,
                                               cancel_.receiver, setup_with()),
                    std::move(script));
  }
  WatchedFlag stop_ = new_watched_flag();
  DownloadCancel cancel_ = new_download_cancel();
};

TEST_F(SubscriptionRaces, CancellingEndsTheDownloadAndItsConnection) {
  SubscriptionRace outcome = race("/held", raise_when_waiting(server_, cancel_.sender));
  EXPECT_TRUE(std::holds_alternative<DownloadCancelled>(outcome));
  EXPECT_TRUE(server_.wait_until_closed(vantrell::testing::kPatience));
}

TEST_F(SubscriptionRaces, TheCoreStoppingEndsTheDownload) {
  SubscriptionRace outcome = race("/held", raise_when_waiting(server_, stop_.sender));
  EXPECT_TRUE(std::holds_alternative<CoreStopped>(outcome));
  EXPECT_TRUE(server_.wait_until_closed(vantrell::testing::kPatience));
}

TEST_F(SubscriptionRaces, ACancelRaisedBeforehandWinsAtOnce) {
  cancel_.sender.raise();
  EXPECT_TRUE(std::holds_alternative<DownloadCancelled>(race("/held")));
}

TEST_F(SubscriptionRaces, ADownloadThatEndsFirstIsTheResult) {
  SubscriptionRace outcome = race("/sub");
  ASSERT_EQ(outcome.index(), 0u);
  ASSERT_TRUE(std::get<0>(outcome));
  EXPECT_EQ(std::get<0>(outcome)->text, kYaml);
  // Without signals the download is the only way out.
  auto alone = run_task(io_, race_subscription_download(server_.url("/sub"), 0, std::nullopt,
                                                        std::nullopt, setup_with()));
  EXPECT_EQ(alone.index(), 0u);
}

}  // namespace
}  // namespace vantrell::core::test_net
