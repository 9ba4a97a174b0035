// The pure parts of the downloads: the route lists, the speed floor, the
// retry rule, route descriptions, the request error kinds, proxy addresses,
// the subscription compatibility check and the subscription snapshot.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "client-core/config/subscription_config.hpp"
#include "client-core/download/download.hpp"
#include "client-core/download/route_record.hpp"
#include "client-core/download/routes.hpp"
#include "client-core/error/slow_transfer.hpp"
#include "client-core/http/http_client.hpp"
#include "client-core/http/request_error.hpp"
#include "client-core/subscription/subscription_download.hpp"
#include "test_support.hpp"

namespace vantrell::core {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// --- route lists ------------------------------------------------------------

struct RouteCase {
  std::string name;
  std::optional<CorePorts> core;
  std::optional<std::string> system_proxy;
  std::vector<DownloadRoute> expected;
};

class DownloadRoutes : public ::testing::TestWithParam<RouteCase> {};

TEST_P(DownloadRoutes, ListsTheRoutesInOrder) {
  const RouteCase& c = GetParam();
  EXPECT_EQ(download_routes(c.core, c.system_proxy), c.expected);
  // The packed form carries the same core state.
  std::uint64_t packed = pack_core_ports(c.core);
  SystemProxyLookup lookup = [&](std::string_view scheme) -> Result<std::optional<std::string>> {
    EXPECT_EQ(scheme, "https");
    return c.system_proxy;
  };
  EXPECT_EQ(download_routes_for(packed, "https", lookup), c.expected);
}

const DownloadRoute kNetwork{std::nullopt, kRouteSystemNetwork};

INSTANTIATE_TEST_SUITE_P(
    Cases, DownloadRoutes,
    ::testing::Values(RouteCase{"nothing", std::nullopt, std::nullopt, {kNetwork}},
                      RouteCase{"all_four",
                                CorePorts{7897, 7898},
                                "http://192.0.2.10:3128",
                                {{"http://127.0.0.1:7897", kRouteCoreProxy},
                                 {"http://192.0.2.10:3128", kRouteSystemProxy},
                                 {"socks5h://127.0.0.1:7898", kRouteCoreDirect},
                                 kNetwork}},
                      RouteCase{"no_direct_port",
                                CorePorts{7897, 0},
                                std::nullopt,
                                {{"http://127.0.0.1:7897", kRouteCoreProxy}, kNetwork}},
                      RouteCase{"system_proxy_is_the_core",
                                CorePorts{7897, 0},
                                "http://127.0.0.1:7897",
                                {{"http://127.0.0.1:7897", kRouteCoreProxy}, kNetwork}},
                      RouteCase{"trailing_slash_is_another_proxy",
                                CorePorts{7897, 0},
                                "http://127.0.0.1:7897/",
                                {{"http://127.0.0.1:7897", kRouteCoreProxy},
                                 {"http://127.0.0.1:7897/", kRouteSystemProxy},
                                 kNetwork}},
                      RouteCase{"localhost_is_another_proxy",
                                CorePorts{7897, 0},
                                "http://localhost:7897",
                                {{"http://127.0.0.1:7897", kRouteCoreProxy},
                                 {"http://localhost:7897", kRouteSystemProxy},
                                 kNetwork}},
                      RouteCase{"system_proxy_only",
                                std::nullopt,
                                "http://192.0.2.10:3128",
                                {{"http://192.0.2.10:3128", kRouteSystemProxy}, kNetwork}}),
    [](const auto& info) { return info.param.name; });

TEST(DownloadRoutes, BaseListEndsWithDirect) {
  EXPECT_THAT(proxy_routes(CorePorts{1, 2}, std::nullopt),
              ElementsAre(DownloadRoute{"http://127.0.0.1:1", kRouteCoreProxy},
                          DownloadRoute{std::nullopt, kRouteDirect}));
}

TEST(DownloadRoutes, AFailedSystemProxyLookupMeansNoSuchRoute) {
  SystemProxyLookup failing = [](std::string_view) -> Result<std::optional<std::string>> {
    return fail("no desktop settings");
  };
  EXPECT_THAT(download_routes_for(pack_core_ports(CorePorts{7897, 0}), "http", failing),
              ElementsAre(DownloadRoute{"http://127.0.0.1:7897", kRouteCoreProxy}, kNetwork));
  EXPECT_THAT(download_routes_for(0, "http", {}), ElementsAre(kNetwork));
  EXPECT_EQ(unpack_core_ports(pack_core_ports(CorePorts{65535, 65534}))->direct_download, 65534);
}

// --- speed floor --------------------------------------------------------------

using TimePoint = DownloadClock::time_point;
const TimePoint t0 = TimePoint() + std::chrono::hours(5);

// Feeds `bytes` every `step` from t0 and returns the first speed error with
// the time it came, or none after `until`.
struct Feed {
  std::uint64_t bytes;
  std::chrono::milliseconds step;
};

std::optional<std::pair<std::string, std::chrono::milliseconds>> run_feed(
    DownloadSpeedMonitor& monitor, std::vector<std::pair<std::chrono::milliseconds, Feed>> phases) {
  std::chrono::milliseconds at{0};
  for (auto [length, feed] : phases) {
    auto end = at + length;
    while (at < end) {
      at += feed.step;
      record_chunk(monitor, feed.bytes, t0 + at);
      if (auto checked = check_speed(monitor, t0 + at); !checked) {
        EXPECT_NE(checked.error().payload<SlowTransfer>(), nullptr);
        return std::pair{checked.error().message(), at};
      }
    }
  }
  return std::nullopt;
}

TEST(SpeedFloor, AThinTrickleEndsAfterTwentySeconds) {
  DownloadSpeedMonitor monitor = new_speed_monitor(true, t0);
  auto slow = run_feed(monitor, {{60s, Feed{1024, 10s}}});
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->first, "下载持续低于 32 KiB/s");
  EXPECT_EQ(slow->second, 20s);
}

TEST(SpeedFloor, DisabledNeverStops) {
  DownloadSpeedMonitor monitor = new_speed_monitor(false, t0);
  EXPECT_FALSE(run_feed(monitor, {{120s, Feed{1024, 10s}}}));
  EXPECT_EQ(monitor.peak_rate, 0);
}

TEST(SpeedFloor, ACollapseAfterAFastStartStops) {
  // 1 MiB/s for the first sample, then 100 KiB/s.
  DownloadSpeedMonitor monitor = new_speed_monitor(true, t0);
  auto slow = run_feed(monitor, {{5s, Feed{1024 * 1024, 1s}}, {60s, Feed{100 * 1024, 1s}}});
  EXPECT_GE(monitor.peak_rate, 1024.0 * 1024);
  ASSERT_TRUE(slow);
  EXPECT_EQ(slow->first, "下载速度持续下降");
}

TEST(SpeedFloor, AModerateRateAfterAFastStartGoesOn) {
  DownloadSpeedMonitor monitor = new_speed_monitor(true, t0);
  EXPECT_FALSE(run_feed(monitor, {{5s, Feed{1024 * 1024, 1s}}, {60s, Feed{300 * 1024, 1s}}}));
}

TEST(SpeedFloor, TheWindowRestartsAfterAPassingCheck) {
  DownloadSpeedMonitor monitor = new_speed_monitor(true, t0);
  record_chunk(monitor, 40 * 1024 * 20, t0 + 1s);
  EXPECT_TRUE(check_speed(monitor, t0 + 19s));  // not yet due
  EXPECT_EQ(monitor.window_start, t0);
  EXPECT_TRUE(check_speed(monitor, t0 + 20s));
  EXPECT_EQ(monitor.window_start, t0 + 20s);
  EXPECT_EQ(monitor.window_bytes, 0u);
  // Nothing in the new window: below the floor 20 s later.
  EXPECT_FALSE(check_speed(monitor, t0 + 40s));
}

TEST(SpeedFloor, CountersSaturate) {
  DownloadSpeedMonitor monitor = new_speed_monitor(true, t0);
  record_chunk(monitor, UINT64_MAX - 1, t0);
  record_chunk(monitor, 10, t0);
  EXPECT_EQ(monitor.window_bytes, UINT64_MAX);
  EXPECT_EQ(monitor.sample_bytes, UINT64_MAX);
}

TEST(SlowTransfer, DebugTextQuotes) {
  EXPECT_EQ(debug_text(SlowTransfer{"下载持续低于 32 KiB/s"}),
            "SlowTransfer(\"下载持续低于 32 KiB/s\")");
  EXPECT_EQ(debug_text(SlowTransfer{"a\"b\\c\nd"}), "SlowTransfer(\"a\\\"b\\\\c\\nd\")");
}

// --- retry rule and request errors ----------------------------------------

Error http_error(http::HttpFailureKind kind, std::string text,
                 std::optional<std::errc> io = std::nullopt, bool eof = false) {
  return Error(std::move(text)).with_payload(http::HttpFailure{kind, io, eof});
}

struct RetryCase {
  std::string name;
  Error error;
  bool retried;
};

class RetryRule : public ::testing::TestWithParam<RetryCase> {};

TEST_P(RetryRule, OnlyTransientFailuresGetASecondAttempt) {
  const RetryCase& c = GetParam();
  EXPECT_EQ(should_retry_download(c.error, 0), c.retried);
  EXPECT_FALSE(should_retry_download(c.error, 1));
}

using K = http::HttpFailureKind;
INSTANTIATE_TEST_SUITE_P(
    Cases, RetryRule,
    ::testing::Values(
        RetryCase{"client_timeout", http_error(K::timeout, "operation timed out"), true},
        RetryCase{"body", http_error(K::body, "error reading a body"), true},
        RetryCase{"refused", http_error(K::connect, "connect error", std::errc::connection_refused),
                  true},
        RetryCase{"reset_deep_in_the_chain",
                  http_error(K::request, "connection error", std::errc::connection_reset)
                      .context("下载网络连接失败")
                      .context("订阅下载网络连接失败"),
                  true},
        RetryCase{"closed_early", http_error(K::request, "closed", std::nullopt, true), true},
        RetryCase{
            "head_wait",
            Error("下载等待响应超时").with_payload(std::make_error_code(std::errc::timed_out)),
            true},
        RetryCase{"wrapped_system_error", Error::from_errno(ECONNABORTED).context("x").context("y"),
                  true},
        RetryCase{"slow", slow_transfer_error("下载速度持续下降").context("订阅下载失败"), true},
        RetryCase{"dns", http_error(K::dns, "dns error"), false},
        RetryCase{"certificate", http_error(K::certificate, "certificate verify failed"), false},
        RetryCase{"status", Error("订阅服务器返回 HTTP 404"), false},
        RetryCase{"size", Error("订阅超过 10 MiB 限制"), false},
        RetryCase{"other_system_error", Error::from_errno(ENOENT), false}),
    [](const auto& info) { return info.param.name; });

struct TextCase {
  std::string name;
  Error error;
  std::string expected;
};

class RequestErrorText : public ::testing::TestWithParam<TextCase> {};

TEST_P(RequestErrorText, NamesTheKind) {
  const TextCase& c = GetParam();
  Error described = request_error_text(c.error, "下载");
  EXPECT_EQ(described.message(), c.expected);
  ASSERT_NE(described.cause(), nullptr);
  EXPECT_EQ(*described.cause(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestErrorText,
    ::testing::Values(
        TextCase{"timeout_first",
                 http_error(K::timeout, "operation timed out").context("certificate"),
                 "下载连接超时"},
        TextCase{"certificate", http_error(K::certificate, "Certificate verify failed: expired"),
                 "下载证书校验失败，请检查系统时间或代理证书"},
        TextCase{"dns_before_proxy", http_error(K::proxy, "proxy error").context("DNS error"),
                 "下载域名解析失败"},
        TextCase{"proxy", http_error(K::proxy, "proxy connect error: refused"), "下载代理连接失败"},
        TextCase{"tunnel", Error("CONNECT tunnel failed, response 403"), "下载代理连接失败"},
        TextCase{"other", http_error(K::connect, "connect error: refused"), "下载网络连接失败"}),
    [](const auto& info) { return info.param.name; });

TEST(ProxyAddress, OnlyProxySchemesWithAHostPass) {
  for (std::string good :
       {"http://127.0.0.1:7897", "https://proxy.example:443", "socks5h://127.0.0.1:7898",
        "socks5://user:secret@10.0.0.1:1080", "socks4a://h:1"}) {
    http::HttpClientConfig config;
    EXPECT_TRUE(http::set_proxy(config, good)) << good;
    EXPECT_EQ(config.proxy, good);
  }
  for (std::string bad : {"127.0.0.1:7897", "ftp://127.0.0.1:21", "http://", "", "socks5h://:1"}) {
    http::HttpClientConfig config;
    auto set = http::set_proxy(config, bad);
    ASSERT_FALSE(set) << bad;
    EXPECT_EQ(set.error().message(), "代理地址无效");
    EXPECT_EQ(config.proxy, std::nullopt);
  }
  http::HttpClientConfig config;
  config.proxy = "http://old:1";
  EXPECT_TRUE(http::set_proxy(config, std::nullopt));
  EXPECT_EQ(config.proxy, std::nullopt);
}

TEST(RouteRecord, DescribesTheChain) {
  RouteRecord record;
  EXPECT_EQ(describe_request_route(record), std::nullopt);
  for (auto [chain, shown] :
       std::vector<std::pair<std::string, std::string>>{{"DIRECT", "DIRECT"},
                                                        {"Proxy → DIRECT", "DIRECT"},
                                                        {"Proxy → HK 01", "Proxy → HK 01"},
                                                        {"DIRECT → Proxy", "DIRECT → Proxy"},
                                                        {"NOT-DIRECT", "NOT-DIRECT"}}) {
    record.set(chain);
    EXPECT_EQ(describe_request_route(record), shown) << chain;
  }
}

// --- subscription compatibility --------------------------------------------

struct CompatibilityCase {
  std::string name;
  std::string text;
  std::optional<SubscriptionIncompatibility> expected;
};

class Compatibility : public ::testing::TestWithParam<CompatibilityCase> {};

TEST_P(Compatibility, Classifies) {
  EXPECT_EQ(check_subscription_compatibility(GetParam().text), GetParam().expected);
}

const std::string kPlaceholder =
    "proxies:\n"
    "  - {name: \"您的客户端不支持本机场协议\", type: ss, server: 1.1.1.1, port: 1, cipher: "
    "aes-128-gcm, password: p}\n"
    "  - {name: \"请更换以下支持协议的代理软件\", type: ss, server: 1.1.1.1, port: 1, cipher: "
    "aes-128-gcm, password: p}\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, Compatibility,
    ::testing::Values(
        CompatibilityCase{"placeholder", kPlaceholder, SubscriptionIncompatibility::Hint},
        CompatibilityCase{"placeholder_with_providers",
                          kPlaceholder + "proxy-providers:\n  p: {type: http, url: http://x}\n",
                          std::nullopt},
        CompatibilityCase{"real_nodes",
                          "proxies:\n  - {name: a, type: ss, server: 1.1.1.1, port: 1}\n"
                          "  - {name: 不支持本机场协议, type: ss, server: 2.2.2.2, port: 1}\n",
                          std::nullopt},
        CompatibilityCase{
            "first_not_ss",
            "proxies:\n  - {name: 不支持本机场协议, type: vmess, server: s, port: 1}\n",
            std::nullopt},
        CompatibilityCase{"node_links", "vmess://abc\nss://def\n",
                          SubscriptionIncompatibility::Format},
        CompatibilityCase{"base64", "c3M6Ly9hYmM=", SubscriptionIncompatibility::Format},
        CompatibilityCase{"no_proxies", "rules: []\n", SubscriptionIncompatibility::Format},
        CompatibilityCase{"proxies_not_a_list", "proxies: {a: 1}\n",
                          SubscriptionIncompatibility::Format},
        CompatibilityCase{"providers_not_a_mapping", "proxy-providers: [1]\n",
                          SubscriptionIncompatibility::Format},
        CompatibilityCase{"empty_proxies", "proxies: []\nproxy-providers: null\n", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// --- subscription snapshot -------------------------------------------------

TEST(SubscriptionSnapshot, NoticesAChangedEntryOrFile) {
  test_support::TempDir dir;
  std::filesystem::create_directories(dir / "profiles");
  Profile entry{"0b9f6f7e-8a39-4c44-9d53-0e2c1c0c2b11",
                "Work",
                "https://sub.example/a",
                7,
                std::nullopt,
                false};
  auto file = dir / "profiles" / (entry.id + ".yaml");
  test_support::write_file(file, "proxies: []\n");

  auto snapshot = take_subscription_snapshot(entry, dir.path());
  ASSERT_TRUE(snapshot) << snapshot.error().chain_text();
  EXPECT_EQ(snapshot->digest.size(), 64u);
  EXPECT_EQ(subscription_snapshot_matches(*snapshot, {entry}, dir.path()), true);

  Profile renamed = entry;
  renamed.name = "Work (edited)";
  EXPECT_EQ(subscription_snapshot_matches(*snapshot, {renamed}, dir.path()), false);
  EXPECT_EQ(subscription_snapshot_matches(*snapshot, {}, dir.path()), false);

  test_support::write_file(file, "proxies: [] \n");
  EXPECT_EQ(subscription_snapshot_matches(*snapshot, {entry}, dir.path()), false);

  std::filesystem::remove(file);
  EXPECT_FALSE(subscription_snapshot_matches(*snapshot, {entry}, dir.path()));
  EXPECT_FALSE(take_subscription_snapshot(entry, dir.path()));
}

}  // namespace
}  // namespace vantrell::core
