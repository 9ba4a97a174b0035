#pragma once

// Downloading the latest geodata release: the release record of the outside
// rules-data feed (at most 1 MiB, one attempt per route), then its four
// assets one after another over the download routes, each checked against
// the SHA-256 digest and size the release publishes while it arrives, into a
// staging directory that ends up holding a verified set with its manifest.
// Nothing outside the staging directory is touched; installing the set is
// the engine's next step.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/download/clock.hpp"
#include "client-core/download/routes.hpp"
#include "client-core/error/error.hpp"
#include "client-core/geodata/geo_manifest.hpp"
#include "client-core/http/http_client.hpp"

namespace vantrell::core {

// Release asset name -> installed name, in the order of the download.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kGeoReleaseAssets = {{
    {"geoip.dat", "GeoIP.dat"},
    {"geosite.dat", "GeoSite.dat"},
    {"country.mmdb", "Country.mmdb"},
    {"GeoLite2-ASN.mmdb", "ASN.mmdb"},
}};
inline constexpr std::uint64_t kGeoReleaseJsonLimit = 1048576;

// Where the feed is: the latest-release address of the release API and the
// one host that asset downloads may come from (https only).
struct GeodataFeed {
  std::string release_url = "https://api.github.com/repos/MetaCubeX/meta-rules-dat/releases/latest";
  std::string download_host = "github.com";
};

struct GeodataDownloadSetup {
  GeodataFeed feed;
  DownloadClock* clock = nullptr;  // null: system_download_clock()
  http::TrustedRoots roots{.platform_store = true, .extra_pem = {}};
  // The desktop's manual proxy; asked on `pool` when one is given.
  SystemProxyLookup system_proxy;
  // Where each finished asset is flushed to disk; null: the download's thread.
  BlockingPool* pool = nullptr;
};

// The HTTP client of one route: the preset with the setup's roots, user
// agent "vantrell/" + version, the route's proxy (none from the
// environment), 10 s to connect, 30 s without data, 1800 s in all.
Result<http::HttpClient> geodata_http_client(const DownloadRoute& route,
                                             const http::TrustedRoots& roots);

// Downloads the release into `staging_dir` (which must exist) over the routes
// for `packed` (see pack_core_ports). Errors: "Geo 发布信息获取失败：" + one
// "label：error" line per route joined by "；"; "Geo 发布缺少 NAME"; "Geo 发布
// 缺少 SHA256 校验信息"; "Geo 数据校验信息无效"; "Geo 下载源不是官方 HTTPS 发布";
// "Geo 下载失败：" + the asset's route lines; "新下载的 Geo 数据无效" over the
// final verification. An attempt's own errors: "Geo 发布信息超过大小限制",
// "Geo 数据大小与发布信息不一致", "Geo 数据超过预期大小", "Geo 数据 SHA256/大小校验
// 失败，已有数据保持不变", "Geo 下载路径无效". Dropping the operation removes
// the temporary file in progress.
boost::asio::awaitable<Result<GeoManifest>> download_geodata_release(
    std::filesystem::path staging_dir, std::uint64_t packed, GeodataDownloadSetup setup = {});

}  // namespace vantrell::core
