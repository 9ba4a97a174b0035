#include "client-core/subscription/subscription_download.hpp"

#include <chrono>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/codec/utf8.hpp"
#include "client-core/config/profile_index.hpp"
#include "client-core/config/subscription_config.hpp"
#include "client-core/download/download.hpp"
#include "client-core/http/client_preset.hpp"
#include "client-core/http/request_error.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/hash.hpp"

namespace vantrell::core {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

constexpr auto kAttemptLimit = 30s;

// The compatibility check as a job of the blocking pool; the text stays in
// the download's frame while the job runs.
struct CompatibilityJob {
  std::string_view text;
  std::optional<SubscriptionIncompatibility> operator()() const {
    return check_subscription_compatibility(text);
  }
};

// The desktop's proxy for a scheme, which blocks (it asks the desktop's
// settings), as a job of the blocking pool.
struct SystemProxyJob {
  const SystemProxyLookup* lookup;
  std::string_view scheme;
  Result<std::optional<std::string>> operator()() const { return (*lookup)(scheme); }
};

std::string_view scheme_of(std::string_view url) {
  std::size_t colon = url.find(':');
  return colon == std::string_view::npos ? std::string_view() : url.substr(0, colon);
}

// What the attempts of one download share.
struct WalkState {
  std::string url;
  http::TrustedRoots roots;
  DownloadClock* clock = nullptr;
  BlockingPool* pool = nullptr;
  std::optional<SubscriptionIncompatibility> format;
  std::optional<SubscriptionDownload> result;
};

asio::awaitable<Result<void>> subscription_attempt(std::shared_ptr<WalkState> state,
                                                   DownloadRoute route, bool speed_floor) {
  http::HttpClientConfig config = http_client_builder(state->roots);
  config.connect_timeout = 5s;
  config.read_timeout = 15s;
  config.total_timeout = 30s;
  config.redirects = http::follow_redirects_up_to(10);
  auto routed = apply_download_route(std::move(config), route);
  if (!routed) co_return std::unexpected(std::move(routed.error()).context("无法创建订阅下载连接"));
  auto client = http::HttpClient::build(std::move(*routed));
  if (!client) co_return std::unexpected(std::move(client.error()).context("无法创建订阅下载连接"));

  DownloadClock& clock = *state->clock;
  auto download =
      download_subscription(std::move(*client), state->url, speed_floor, clock, state->pool);
  auto limit = clock.wait_until(clock.now() + kAttemptLimit);
  std::variant<Result<SubscriptionDownload>, std::monostate> outcome =
      co_await (std::move(download) || std::move(limit));
  if (outcome.index() == 1) co_return std::unexpected(Error("订阅下载超时"));
  Result<SubscriptionDownload>& result = std::get<0>(outcome);
  if (!result) {
    std::uint8_t kind = subscription_format_error_kind(result.error());
    if (kind < 2) state->format = static_cast<SubscriptionIncompatibility>(kind);
    co_return std::unexpected(std::move(result.error()));
  }
  state->result = std::move(*result);
  co_return Result<void>{};
}

}  // namespace

asio::awaitable<Result<SubscriptionDownload>> download_subscription(http::HttpClient client,
                                                                    std::string url,
                                                                    bool speed_floor,
                                                                    DownloadClock& clock,
                                                                    BlockingPool* pool) {
  http::HttpRequest request;
  request.url = std::move(url);
  request.headers = {{"User-Agent", std::string(kSubscriptionUserAgent)},
                     {"Accept", std::string(kSubscriptionAccept)}};
  Result<http::HttpResponse> sent =
      co_await send_download_request(client, std::move(request), clock);
  if (!sent) co_return std::unexpected(request_error_text(sent.error(), "订阅下载"));
  http::HttpResponse response = std::move(*sent);

  unsigned status = response.status();
  if (status < 200 || status > 299) co_return fail(fmt::format("订阅服务器返回 HTTP {}", status));
  if (auto refused = reject_partial_content(status); !refused) {
    co_return std::unexpected(std::move(refused.error()));
  }
  if (auto declared = response.content_length(); declared && *declared > kSubscriptionLimit) {
    co_return fail("订阅超过 10 MiB 限制");
  }
  std::optional<std::string> userinfo;
  if (auto header = response.header("subscription-userinfo")) userinfo = std::string(*header);

  DownloadSpeedMonitor monitor = new_speed_monitor(speed_floor, clock.now());
  std::string body;
  for (;;) {
    Result<std::optional<std::string>> chunk =
        co_await read_download_chunk(monitor, response, clock);
    if (!chunk) co_return std::unexpected(std::move(chunk.error()).context("订阅下载失败"));
    if (!*chunk) break;
    if ((*chunk)->size() > kSubscriptionLimit - body.size()) co_return fail("订阅超过 10 MiB 限制");
    body += **chunk;
  }
  if (!codec::is_valid_utf8(body)) {
    co_return std::unexpected(
        subscription_incompatibility_error(SubscriptionIncompatibility::Format));
  }
  std::optional<SubscriptionIncompatibility> kind;
  if (pool) {
    CompatibilityJob job{body};
    kind = co_await run_blocking(*pool, job);
  } else {
    kind = check_subscription_compatibility(body);
  }
  if (kind) co_return std::unexpected(subscription_incompatibility_error(*kind));
  co_return SubscriptionDownload{std::move(body), std::move(userinfo)};
}

asio::awaitable<Result<SubscriptionDownload>> download_subscription_request(
    std::string url, std::uint64_t packed, SubscriptionDownloadSetup setup) {
  auto state = std::make_shared<WalkState>();
  state->clock = setup.clock ? setup.clock : &system_download_clock();
  state->roots = std::move(setup.roots);
  state->pool = setup.pool;
  std::vector<DownloadRoute> routes;
  if (setup.pool && setup.system_proxy) {
    SystemProxyJob job{&setup.system_proxy, scheme_of(url)};
    Result<std::optional<std::string>> proxy = co_await run_blocking(*setup.pool, job);
    routes = download_routes(unpack_core_ports(packed), proxy ? std::move(*proxy) : std::nullopt);
  } else {
    routes = download_routes_for(packed, scheme_of(url), setup.system_proxy);
  }
  state->url = std::move(url);

  RouteAttempt attempt = [state](const DownloadRoute& route, unsigned, bool speed_floor) {
    return subscription_attempt(state, route, speed_floor);
  };
  FailureText outermost = [](const Error& error) { return error.message(); };
  Result<void> walked =
      co_await walk_download_routes(std::move(routes), attempt, outermost, *state->clock);
  if (walked) co_return std::move(*state->result);
  if (state->format) co_return std::unexpected(subscription_incompatibility_error(*state->format));
  co_return std::unexpected(std::move(walked.error()));
}

asio::awaitable<SubscriptionRace> race_subscription_download(
    std::string url, std::uint64_t packed, std::optional<WatchedFlagReceiver> core_stop,
    std::optional<DownloadCancelReceiver> cancel, SubscriptionDownloadSetup setup) {
  auto download = download_subscription_request(std::move(url), packed, std::move(setup));
  auto stopped = wait_watched_flag(std::move(core_stop));
  auto cancelled = wait_download_cancelled(std::move(cancel));
  std::variant<Result<SubscriptionDownload>, std::monostate, std::monostate> outcome =
      co_await (std::move(download) || std::move(stopped) || std::move(cancelled));
  switch (outcome.index()) {
    case 0:
      co_return std::move(std::get<0>(outcome));
    case 1:
      co_return CoreStopped{};
    default:
      co_return DownloadCancelled{};
  }
}

namespace {

Result<std::string> stored_digest(const Profile& entry, const std::filesystem::path& data_dir) {
  auto path = profile_file_path(data_dir, entry.id);
  if (!path) return std::unexpected(std::move(path.error()));
  auto bytes = read_file_up_to_10mib(*path);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return sha256_hex(*bytes);
}

}  // namespace

Result<SubscriptionSnapshot> take_subscription_snapshot(const Profile& entry,
                                                        const std::filesystem::path& data_dir) {
  auto digest = stored_digest(entry, data_dir);
  if (!digest) return std::unexpected(std::move(digest.error()));
  return SubscriptionSnapshot{entry, std::move(*digest)};
}

Result<bool> subscription_snapshot_matches(const SubscriptionSnapshot& snapshot,
                                           const std::vector<Profile>& entries,
                                           const std::filesystem::path& data_dir) {
  auto it = std::find(entries.begin(), entries.end(), snapshot.entry);
  if (it == entries.end()) return false;
  auto digest = stored_digest(*it, data_dir);
  if (!digest) return std::unexpected(std::move(digest.error()));
  return *digest == snapshot.digest;
}

}  // namespace vantrell::core
