#include "client-core/geodata/geo_download.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/codec/json.hpp"
#include "client-core/download/download.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "client-core/http/client_preset.hpp"
#include "client-core/http/curl_url.hpp"
#include "client-core/http/request_error.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/hash.hpp"
#include "client-core/text/unicode.hpp"

namespace vantrell::core {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using namespace asio::experimental::awaitable_operators;
using namespace std::chrono_literals;

namespace {

constexpr auto kReleaseRequestLimit = 30s;
constexpr std::size_t kWriteBuffer = 256 * 1024;
constexpr std::string_view kDigestPrefix = "sha256:";

struct SystemProxyJob {
  const SystemProxyLookup* lookup;
  Result<std::optional<std::string>> operator()() const { return (*lookup)("https"); }
};

// fsync of a finished asset, as a job of the blocking pool.
struct SyncJob {
  TempFile* file;
  Result<void> operator()() const { return file->sync(); }
};

// What the attempts of one download share: the routes' clients (a failed
// build stays the route's answer) and the asset in progress.
struct DownloadState {
  http::TrustedRoots roots;
  DownloadClock* clock = nullptr;
  BlockingPool* pool = nullptr;
  std::map<std::string_view, Result<http::HttpClient>> clients;  // by route label
  std::string url;
  std::uint64_t size = 0;
  std::string digest;
  fs::path target;
};

std::string route_line(const DownloadRoute& route, const Error& error) {
  return fmt::format("{}：{}", route.label, error.chain_text());
}

asio::awaitable<Result<geodata::Release>> read_release(http::HttpClient client, std::string url,
                                                       DownloadClock& clock) {
  http::HttpRequest request;
  request.url = std::move(url);
  auto sent = co_await send_download_request(client, std::move(request), clock);
  if (!sent) co_return std::unexpected(request_error_text(sent.error(), "Geo 发布信息请求"));
  http::HttpResponse response = std::move(*sent);
  const unsigned status = response.status();
  if (status < 200 || status > 299) co_return fail(fmt::format("HTTP {}", status));
  if (auto refused = reject_partial_content(status); !refused)
    co_return std::unexpected(std::move(refused.error()));
  // The 30-second limit of the whole request bounds the record, not the
  // speed floor.
  DownloadSpeedMonitor monitor = new_speed_monitor(false, clock.now());
  std::string body;
  for (;;) {
    auto chunk = co_await read_download_chunk(monitor, response, clock);
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    if (!*chunk) break;
    if (body.size() + (*chunk)->size() > kGeoReleaseJsonLimit)
      co_return fail("Geo 发布信息超过大小限制");
    body += **chunk;
  }
  auto release = decode_json<geodata::Release>(body);
  if (!release) co_return std::unexpected(Error(release.error().text()));
  co_return std::move(*release);
}

asio::awaitable<Result<geodata::Release>> release_attempt(http::HttpClient client, std::string url,
                                                          DownloadClock& clock) {
  auto attempt = read_release(std::move(client), std::move(url), clock);
  auto limit = clock.wait_until(clock.now() + kReleaseRequestLimit);
  std::variant<Result<geodata::Release>, std::monostate> outcome =
      co_await (std::move(attempt) || std::move(limit));
  if (outcome.index() == 1) co_return fail("Geo 发布信息请求超时");
  co_return std::move(std::get<0>(outcome));
}

// Checks 1-4 of one asset: present, with a sha256 digest, plausible digest
// and size, from the official https host.
Result<const geodata::ReleaseAsset*> checked_asset(const geodata::Release& release,
                                                   std::string_view name, const GeodataFeed& feed) {
  const geodata::ReleaseAsset* asset = nullptr;
  for (const geodata::ReleaseAsset& candidate : release.assets) {
    if (candidate.name == name) {
      asset = &candidate;
      break;
    }
  }
  if (!asset) return fail(fmt::format("Geo 发布缺少 {}", name));
  if (!asset->digest || !asset->digest->starts_with(kDigestPrefix))
    return fail("Geo 发布缺少 SHA256 校验信息");
  const std::string_view hex = std::string_view(*asset->digest).substr(kDigestPrefix.size());
  bool hex_ok = hex.size() == 64;
  for (char c : hex)
    hex_ok = hex_ok && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
  if (!hex_ok || asset->size == 0 || asset->size > kGeoFileSizeLimit)
    return fail("Geo 数据校验信息无效");
  http::CurlUrl url = http::parse_url(asset->browser_download_url);
  if (!url) return fail(fmt::format("下载地址无效：{}", asset->browser_download_url));
  auto scheme = http::url_part(url.get(), CURLUPART_SCHEME);
  auto host = http::url_part(url.get(), CURLUPART_HOST);
  if (!scheme || *scheme != "https" || !host || *host != feed.download_host)
    return fail("Geo 下载源不是官方 HTTPS 发布");
  return asset;
}

asio::awaitable<Result<void>> asset_attempt(std::shared_ptr<DownloadState> state,
                                            DownloadRoute route, unsigned index, bool speed_floor) {
  Result<http::HttpClient> client = state->clients.at(route.label);
  // A second attempt starts on a fresh connection.
  if (client && index > 0) client = geodata_http_client(route, state->roots);
  if (!client) co_return std::unexpected(client.error());
  DownloadClock& clock = *state->clock;

  http::HttpRequest request;
  request.url = state->url;
  auto sent = co_await send_download_request(*client, std::move(request), clock);
  if (!sent) co_return std::unexpected(request_error_text(sent.error(), "Geo 下载"));
  http::HttpResponse response = std::move(*sent);
  const unsigned status = response.status();
  if (status < 200 || status > 299) co_return fail(fmt::format("HTTP {}", status));
  if (auto declared = response.content_length(); declared && *declared != state->size)
    co_return fail("Geo 数据大小与发布信息不一致");
  if (!state->target.has_parent_path()) co_return fail("Geo 下载路径无效");
  auto temp = TempFile::create_in(state->target.parent_path());
  if (!temp) co_return std::unexpected(std::move(temp.error()));

  DownloadSpeedMonitor monitor = new_speed_monitor(speed_floor, clock.now());
  Sha256 hasher;
  std::string buffer;
  buffer.reserve(kWriteBuffer);
  std::uint64_t total = 0;
  for (;;) {
    auto chunk = co_await read_download_chunk(monitor, response, clock);
    if (!chunk) co_return std::unexpected(std::move(chunk.error()));
    if (!*chunk) break;
    const std::string& bytes = **chunk;
    total += bytes.size();
    if (total > kGeoFileSizeLimit || total > state->size) co_return fail("Geo 数据超过预期大小");
    hasher.update(bytes);
    buffer += bytes;
    if (buffer.size() >= kWriteBuffer) {
      if (auto written = temp->write_all(buffer); !written)
        co_return std::unexpected(std::move(written.error()));
      buffer.clear();
    }
  }
  const std::string computed = std::string(kDigestPrefix) + hasher.finish_hex();
  if (total != state->size || !text::equals_ignore_ascii_case(computed, state->digest))
    co_return fail("Geo 数据 SHA256/大小校验失败，已有数据保持不变");
  if (auto written = temp->write_all(buffer); !written)
    co_return std::unexpected(std::move(written.error()));
  Result<void> synced;
  if (state->pool) {
    SyncJob job{&*temp};
    synced = co_await run_blocking(*state->pool, std::move(job));
  } else
    synced = temp->sync();
  if (!synced) co_return std::unexpected(std::move(synced.error()));
  if (auto persisted = persist_temp_file(std::move(*temp), state->target); !persisted)
    co_return std::unexpected(std::move(persisted.error()));
  co_return Result<void>{};
}

std::string lower(std::string_view text) {
  return text::to_ascii_lower(text);
}

}  // namespace

Result<http::HttpClient> geodata_http_client(const DownloadRoute& route,
                                             const http::TrustedRoots& roots) {
  http::HttpClientConfig config = http_client_builder(roots);
  config.user_agent = std::string("vantrell/") + VANTRELL_VERSION;
  config.connect_timeout = 10s;
  config.read_timeout = 30s;
  config.total_timeout = 1800s;
  auto routed = apply_download_route(std::move(config), route);
  if (!routed) return std::unexpected(std::move(routed.error()));
  return http::HttpClient::build(std::move(*routed));
}

asio::awaitable<Result<GeoManifest>> download_geodata_release(fs::path staging_dir,
                                                              std::uint64_t packed,
                                                              GeodataDownloadSetup setup) {
  auto state = std::make_shared<DownloadState>();
  state->clock = setup.clock ? setup.clock : &system_download_clock();
  state->roots = std::move(setup.roots);
  state->pool = setup.pool;
  DownloadClock& clock = *state->clock;

  std::vector<DownloadRoute> routes;
  if (setup.pool && setup.system_proxy) {
    SystemProxyJob job{&setup.system_proxy};
    auto proxy = co_await run_blocking(*setup.pool, std::move(job));
    routes = download_routes(unpack_core_ports(packed), proxy ? std::move(*proxy) : std::nullopt);
  } else {
    routes = download_routes_for(packed, "https", setup.system_proxy);
  }
  for (const DownloadRoute& route : routes)
    state->clients.emplace(route.label, geodata_http_client(route, state->roots));

  // The release record: one attempt per route.
  std::optional<geodata::Release> release;
  std::vector<std::string> failures;
  for (const DownloadRoute& route : routes) {
    const Result<http::HttpClient>& client = state->clients.at(route.label);
    if (!client) {
      failures.push_back(route_line(route, client.error()));
      continue;
    }
    // No co_await inside a conditional expression: g++ 12 mishandles the
    // lifetime of its result.
    Result<geodata::Release> fetched =
        co_await release_attempt(*client, setup.feed.release_url, clock);
    if (fetched) {
      release = std::move(*fetched);
      break;
    }
    failures.push_back(route_line(route, fetched.error()));
  }
  if (!release)
    co_return fail("Geo 发布信息获取失败：" + fmt::format("{}", fmt::join(failures, "；")));

  GeoManifest manifest;
  manifest.version = fmt::format("{} · {}", release->tag_name, release->published_at);
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  manifest.updated =
      since_epoch.count() < 0
          ? 0
          : static_cast<std::uint64_t>(
                std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count());

  for (const auto& [asset_name, installed_name] : kGeoReleaseAssets) {
    auto asset = checked_asset(*release, asset_name, setup.feed);
    if (!asset) co_return std::unexpected(std::move(asset.error()));
    state->url = (*asset)->browser_download_url;
    state->size = (*asset)->size;
    state->digest = *(*asset)->digest;
    state->target = staging_dir / installed_name;

    RouteAttempt attempt = [state](const DownloadRoute& route, unsigned index, bool speed_floor) {
      return asset_attempt(state, route, index, speed_floor);
    };
    FailureText whole_chain = [](const Error& error) { return error.chain_text(); };
    Result<void> walked = co_await walk_download_routes(routes, attempt, whole_chain, clock, "");
    if (!walked) co_return fail("Geo 下载失败：" + walked.error().message());

    manifest.files.push_back(GeoFile{std::string(installed_name), (*asset)->browser_download_url,
                                     lower(state->digest.substr(kDigestPrefix.size())),
                                     (*asset)->size});
  }

  auto text = encode_json_pretty(manifest);
  if (!text) co_return std::unexpected(Error(text.error().text()));
  if (auto written = write_file_atomic(staging_dir / kGeoManifestFile, *text); !written)
    co_return std::unexpected(std::move(written.error()));
  auto verified = verify_geo_manifest(staging_dir);
  if (!verified)
    co_return std::unexpected(std::move(verified.error()).context("新下载的 Geo 数据无效"));
  co_return std::move(*verified);
}

}  // namespace vantrell::core
