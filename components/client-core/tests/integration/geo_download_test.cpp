// The geodata release download against the scripted HTTPS server: a whole
// set with its manifest, every refusal of the release record before any
// asset request, and every bad asset (wrong digest, short, longer than
// published, a different declared length, beyond the size cap) refused with
// its own text and without a file left behind.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "client-core/codec/json.hpp"
#include "client-core/geodata/geo_download.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "client-core/storage/hash.hpp"
#include "https_fixture.hpp"
#include "net_harness.hpp"
#include "stand_in.hpp"

namespace vantrell::core::test_net {
namespace {

namespace fs = std::filesystem;
using vantrell::testing::Framing;
using vantrell::testing::HttpsFixture;
using vantrell::testing::Piece;
using vantrell::testing::ScriptedReply;
using vantrell::testing::text_reply;

struct ByName {
  template <class P>
  std::string operator()(const ::testing::TestParamInfo<P>& info) const {
    return info.param.name;
  }
};

constexpr char kReleasePath[] = "/repos/MetaCubeX/meta-rules-dat/releases/latest";

struct Asset {
  std::string name;  // release asset name
  std::string body;
  std::string digest;  // as published
  std::uint64_t size = 0;
  std::string url;
};

std::string release_json(const std::vector<Asset>& assets, const std::string& padding = "") {
  std::string list;
  for (const Asset& a : assets) {
    if (!list.empty()) list += ",";
    list += fmt::format(
        R"({{"name":"{}","size":{},"digest":"{}","browser_download_url":"{}","label":null}})",
        a.name, a.size, a.digest, a.url);
  }
  return fmt::format(R"({{"tag_name":"202502010000","published_at":"2025-02-01T00:00:00Z",)"
                     R"("assets":[{}]}}{})",
                     list, padding);
}

class GeoDownload : public ::testing::Test {
 protected:
  GeoDownload() {
    fs::create_directories(staging());
    for (auto [asset, installed] : kGeoReleaseAssets) {
      const std::string body = fmt::format("{} of the release\n", installed);
      assets_.push_back(Asset{std::string(asset), body, "sha256:" + sha256_hex(body), body.size(),
                              server_.url("/dl/" + std::string(asset))});
    }
  }

  fs::path staging() const { return dir_.path() / ".geo-download-abc123"; }

  // Serves the release and the bodies of its assets.
  void serve() {
    server_.on(kReleasePath, text_reply(release_json(assets_)));
    for (const Asset& a : assets_)
      server_.on("/dl/" + a.name, text_reply(a.body));
  }

  GeodataDownloadSetup setup(SystemProxyLookup lookup = {}) {
    GeodataDownloadSetup s;
    s.feed.release_url = server_.url(kReleasePath);
    s.feed.download_host = "localhost";
    s.roots = test_roots(true);
    s.system_proxy = std::move(lookup);
    return s;
  }

  Result<GeoManifest> download(GeodataDownloadSetup s) {
    return run_task(io_, download_geodata_release(staging(), 0, std::move(s)));
  }
  Result<GeoManifest> download() { return download(setup()); }

  std::size_t asset_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests())
      if (r.target.starts_with("/dl/")) ++n;
    return n;
  }

  vantrell::testing::TempDir dir_;
  asio::io_context io_;
  HttpsFixture server_;
  std::vector<Asset> assets_;
};

TEST_F(GeoDownload, LeavesAVerifiedSetWithItsManifest) {
  // A published digest in upper case still matches; the manifest keeps it
  // in lower case.
  std::string& digest = assets_[2].digest;
  for (std::size_t i = std::string_view("sha256:").size(); i < digest.size(); ++i)
    if (digest[i] >= 'a' && digest[i] <= 'f') digest[i] = static_cast<char>(digest[i] - 'a' + 'A');
  serve();
  BlockingPool pool(1);
  GeodataDownloadSetup s = setup();
  s.pool = &pool;
  auto manifest = download(std::move(s));
  ASSERT_TRUE(manifest) << manifest.error().chain_text();
  EXPECT_EQ(manifest->version, "202502010000 · 2025-02-01T00:00:00Z");
  EXPECT_GT(manifest->updated, 1700000000u);
  EXPECT_FALSE(manifest->installed_at);
  ASSERT_EQ(manifest->files.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const GeoFile& file = manifest->files[i];
    EXPECT_EQ(file.name, kGeoReleaseAssets[i].second);
    EXPECT_EQ(file.source, assets_[i].url);
    EXPECT_EQ(file.sha256, sha256_hex(assets_[i].body));
    EXPECT_EQ(file.size, assets_[i].body.size());
    EXPECT_EQ(vantrell::testing::read_text(staging() / file.name), assets_[i].body);
  }
  EXPECT_EQ(verify_geo_manifest(staging()).value(), *manifest);
  const auto requests = server_.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_THAT(requests[0].header("User-Agent").value_or(""), ::testing::StartsWith("vantrell/"));
}

struct BadAsset {
  std::string name;
  std::function<void(Asset&, ScriptedReply&)> spoil;
  std::string line;  // the failure after "Geo 下载失败：系统网络："
};

void PrintTo(const BadAsset& c, std::ostream* os) {
  *os << c.name;
}

class GeoBadAssets : public GeoDownload, public ::testing::WithParamInterface<BadAsset> {};

TEST_P(GeoBadAssets, AreRefusedAndLeaveNoFile) {
  Asset& asn = assets_[3];
  ScriptedReply reply = text_reply(asn.body);
  GetParam().spoil(asn, reply);
  server_.on(kReleasePath, text_reply(release_json(assets_)));
  for (std::size_t i = 0; i < 3; ++i)
    server_.on("/dl/" + assets_[i].name, text_reply(assets_[i].body));
  server_.on("/dl/" + asn.name, reply);
  auto manifest = download();
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().chain_text(), "Geo 下载失败：系统网络：" + GetParam().line);
  EXPECT_FALSE(fs::exists(staging() / "ASN.mmdb"));
  EXPECT_FALSE(fs::exists(staging() / "geodata.json"));
  // Only the assets' own files, no temporary file.
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(staging()))
    ++entries;
  EXPECT_EQ(entries, 3u);
}

INSTANTIATE_TEST_SUITE_P(
    Geodata, GeoBadAssets,
    ::testing::Values(BadAsset{"WrongDigest",
                               [](Asset& a, ScriptedReply& r) {
                                 a.body[0] ^= 1;
                                 r = text_reply(a.body);
                               },
                               "Geo 数据 SHA256/大小校验失败，已有数据保持不变"},
                      BadAsset{"ShortWithoutLength",
                               [](Asset& a, ScriptedReply& r) {
                                 r = text_reply(a.body.substr(0, a.body.size() - 1));
                                 r.framing = Framing::close;
                               },
                               "Geo 数据 SHA256/大小校验失败，已有数据保持不变"},
                      BadAsset{"OneByteMoreWithoutLength",
                               [](Asset& a, ScriptedReply& r) {
                                 r = text_reply(a.body + "x");
                                 r.framing = Framing::close;
                               },
                               "Geo 数据超过预期大小"},
                      BadAsset{"AnotherDeclaredLength",
                               [](Asset& a, ScriptedReply& r) { r = text_reply(a.body + "x"); },
                               "Geo 数据大小与发布信息不一致"},
                      BadAsset{"NotFound",
                               [](Asset&, ScriptedReply& r) { r = text_reply("gone", 404); },
                               "HTTP 404"}),
    ByName());

struct BadRelease {
  std::string name;
  std::function<void(std::vector<Asset>&)> spoil;
  std::string message;
  std::size_t asset_requests = 0;  // made before the refusal
};

void PrintTo(const BadRelease& c, std::ostream* os) {
  *os << c.name;
}

class GeoBadReleases : public GeoDownload, public ::testing::WithParamInterface<BadRelease> {};

TEST_P(GeoBadReleases, AreRefusedWithoutARequestForTheAsset) {
  GetParam().spoil(assets_);
  serve();
  auto manifest = download();
  ASSERT_FALSE(manifest);
  EXPECT_EQ(manifest.error().message(), GetParam().message);
  EXPECT_EQ(asset_requests(), GetParam().asset_requests);
}

INSTANTIATE_TEST_SUITE_P(
    Geodata, GeoBadReleases,
    ::testing::Values(
        BadRelease{"NoAsnAsset", [](std::vector<Asset>& a) { a.pop_back(); },
                   "Geo 发布缺少 GeoLite2-ASN.mmdb", 3},
        BadRelease{"ShortDigest", [](std::vector<Asset>& a) { a[0].digest.pop_back(); },
                   "Geo 数据校验信息无效"},
        BadRelease{"DigestWithG", [](std::vector<Asset>& a) { a[0].digest.back() = 'g'; },
                   "Geo 数据校验信息无效"},
        BadRelease{"UpperCasePrefix",
                   [](std::vector<Asset>& a) { a[1].digest.replace(0, 6, "SHA256"); },
                   "Geo 发布缺少 SHA256 校验信息", 1},
        BadRelease{"NoDigest", [](std::vector<Asset>& a) { a[0].digest = ""; },
                   "Geo 发布缺少 SHA256 校验信息"},
        BadRelease{"EmptyAsset", [](std::vector<Asset>& a) { a[0].size = 0; },
                   "Geo 数据校验信息无效"},
        BadRelease{"BeyondTheSizeCap", [](std::vector<Asset>& a) { a[0].size = 134217729; },
                   "Geo 数据校验信息无效"},
        BadRelease{"PlainHttp", [](std::vector<Asset>& a) { a[0].url.replace(0, 5, "http"); },
                   "Geo 下载源不是官方 HTTPS 发布"},
        BadRelease{"OtherHost",
                   [](std::vector<Asset>& a) {
                     a[2].url.replace(a[2].url.find("localhost"), 9, "127.0.0.1");
                   },
                   "Geo 下载源不是官方 HTTPS 发布", 2}),
    ByName());

TEST_F(GeoDownload, TheReleaseRecordIsCappedAtOneMebibyte) {
  const std::string base = release_json(assets_);
  for (const Asset& a : assets_)
    server_.on("/dl/" + a.name, text_reply(a.body));
  server_.on(kReleasePath, text_reply(release_json(
                               assets_, std::string(kGeoReleaseJsonLimit - base.size(), ' '))));
  ASSERT_TRUE(download());

  fs::remove_all(staging());
  fs::create_directories(staging());
  server_.on(kReleasePath, text_reply(release_json(
                               assets_, std::string(kGeoReleaseJsonLimit + 1 - base.size(), ' '))));
  auto refused = download();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "Geo 发布信息获取失败：系统网络：Geo 发布信息超过大小限制");
}

TEST_F(GeoDownload, EveryRouteFailingOnTheReleaseIsListed) {
  server_.on(kReleasePath, text_reply("busy", 503));
  const std::uint16_t closed = vantrell::testing::free_port();
  auto lookup = [closed](std::string_view) -> Result<std::optional<std::string>> {
    return std::optional<std::string>(fmt::format("http://127.0.0.1:{}", closed));
  };
  auto refused = download(setup(lookup));
  ASSERT_FALSE(refused);
  const std::string& message = refused.error().message();
  EXPECT_TRUE(message.starts_with("Geo 发布信息获取失败：系统代理：")) << message;
  EXPECT_TRUE(message.ends_with("；系统网络：HTTP 503")) << message;
  EXPECT_EQ(asset_requests(), 0u);
}

}  // namespace
}  // namespace vantrell::core::test_net
