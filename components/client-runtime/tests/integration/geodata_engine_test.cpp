// The engine's geodata: the packaged set installed (and an interrupted
// switch repaired) at open, an installation from a directory with and
// without a running core, every refusal that changes nothing, the rollback
// of a failure after the switch, and the download of a release from the
// scripted HTTPS feed with its bad downloads and cancellation, the installed
// set untouched by every failure.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/geodata/geo_download.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "client-core/geodata/geo_transaction.hpp"
#include "client-core/storage/hash.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/geodata.hpp"
#include "client-runtime/engine/operation_guard.hpp"
#include "client-runtime/engine/shared_engine.hpp"
#include "engine_harness.hpp"
#include "geodata_set.hpp"
#include "https_fixture.hpp"
#include "test_pki.hpp"

namespace vantrell::runtime::test {
namespace {

namespace fs = std::filesystem;
using vantrell::testing::Piece;
using vantrell::testing::ScriptedReply;
using vantrell::testing::text_reply;

constexpr char kNewVersion[] = "new · 2025-02-01T00:00:00Z";
constexpr char kDone[] = "[客户端] 全部 Geo 数据更新完成并通过校验";

bool has_entry_with_prefix(const fs::path& dir, std::string_view prefix) {
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with(prefix)) return true;
  return false;
}

// The engine's network modes, whose first restart of the core fails.
class FirstRestartFails final : public NetworkModes {
 public:
  std::shared_ptr<NetworkModes> real = engine_network_modes();
  int restarts = 0;

  core::Result<HostRouteSnapshot> host_route_snapshot() override {
    return real->host_route_snapshot();
  }
  boost::asio::awaitable<core::Result<void>> set_proxy_mode(Engine& e, core::ProxyMode m) override {
    return real->set_proxy_mode(e, m);
  }
  boost::asio::awaitable<core::Result<void>> apply_mode_value(Engine& e, std::string m) override {
    return real->apply_mode_value(e, std::move(m));
  }
  boost::asio::awaitable<core::Result<void>> switch_tun(Engine& e, bool on) override {
    return real->switch_tun(e, on);
  }
  boost::asio::awaitable<core::Result<void>> inspect_tun_network(Engine& e) override {
    return real->inspect_tun_network(e);
  }
  boost::asio::awaitable<core::Result<void>> probe_host_dns(Engine& e, core::JsonValue c,
                                                            bool v6) override {
    return real->probe_host_dns(e, std::move(c), v6);
  }
  void ensure_protection_guard(Engine& e) override { real->ensure_protection_guard(e); }
  boost::asio::awaitable<core::Result<std::optional<NetworkState>>> capture_network_state(
      Engine& e) override {
    return real->capture_network_state(e);
  }
  boost::asio::awaitable<core::Result<void>> restore_network_state(Engine& e,
                                                                   NetworkState s) override {
    if (restarts++ == 0) return failed();
    return real->restore_network_state(e, std::move(s));
  }

 private:
  static boost::asio::awaitable<core::Result<void>> failed() {
    co_return core::fail("测试中的重启失败");
  }
};

class GeodataEngine : public EngineHarness {
 protected:
  fs::path source() const { return dir_.path() / "new-set"; }
  std::map<std::string, std::string> live() const { return testing::geodata_files_of(runtime()); }
  std::map<std::string, std::string> packaged() const {
    return testing::geodata_files_of(resources());
  }
};

TEST_F(GeodataEngine, OpenInstallsThePackagedSet) {
  Engine& engine = open();
  EXPECT_EQ(engine.geo.version, testing::kPackagedGeoVersion);
  EXPECT_FALSE(engine.geo.installed_at);
  EXPECT_EQ(live(), packaged());
  EXPECT_EQ(core::verify_geo_manifest(runtime()).value(), engine.geo);
}

TEST_F(GeodataEngine, OpenRepairsAnInterruptedSwitch) {
  open();
  engine_.reset();
  testing::write_geodata_set(source(), "new", kNewVersion);
  // A switch that a killed process left open after its copies.
  ASSERT_TRUE(core::install_geodata_files(source(), runtime()));
  ASSERT_NE(live(), packaged());
  Engine& engine = open();
  EXPECT_EQ(live(), packaged());
  EXPECT_EQ(engine.geo.version, testing::kPackagedGeoVersion);
  EXPECT_FALSE(fs::exists(runtime() / "geo-transaction.json"));
}

TEST_F(GeodataEngine, OpenWithoutAnyValidSetFails) {
  fs::remove(resources() / "ASN.mmdb");
  auto opened = open_engine(options());
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().message(), "安装包离线 Geo 数据不完整，请重新安装");
}

TEST_F(GeodataEngine, InstallWithoutACoreSwitchesAndStartsNothing) {
  Engine& engine = open();
  testing::write_geodata_set(source(), "new", kNewVersion);
  const auto revision = engine.revision;
  ASSERT_TRUE(run(install_geodata(engine, source()))) << ::testing::PrintToString(log());
  EXPECT_FALSE(core_running(engine));
  EXPECT_EQ(engine.geo.version, kNewVersion);
  EXPECT_TRUE(engine.geo.installed_at);
  EXPECT_EQ(core::verify_geo_manifest(runtime()).value(), engine.geo);
  EXPECT_EQ(live().at("GeoIP.dat"), testing::geodata_file_text("new", "GeoIP.dat"));
  EXPECT_GT(engine.revision, revision);
  EXPECT_TRUE(log_has(kDone));
  EXPECT_FALSE(fs::exists(runtime() / "geo-transaction.json"));
  EXPECT_FALSE(has_entry_with_prefix(runtime(), ".geo-backup-"));
}

TEST_F(GeodataEngine, InstallRestartsARunningCore) {
  Engine& engine = open();
  ASSERT_TRUE(run(start_engine(engine))) << ::testing::PrintToString(log());
  const auto before = core_pid(engine);
  testing::write_geodata_set(source(), "new", kNewVersion);
  ASSERT_TRUE(run(install_geodata(engine, source()))) << ::testing::PrintToString(log());
  ASSERT_TRUE(core_running(engine));
  EXPECT_NE(core_pid(engine), before);
  EXPECT_EQ(engine.geo.version, kNewVersion);
  EXPECT_TRUE(log_has(kDone));
}

TEST_F(GeodataEngine, ACoreThatRefusesTheProbeChangesNothing) {
  Engine& engine = open();
  ASSERT_TRUE(run(start_engine(engine)));
  const auto pid = core_pid(engine);
  testing::write_geodata_set(source(), "new", kNewVersion);
  // The probe runs the core with the new set as its directory.
  testing::write_text(source() / "stand-in-faults.json",
                      R"({"validation": {"exit_code": 1, "stdout": "can't load GeoSite.dat"}})");
  auto refused = run(install_geodata(engine, source()));
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().message(), ::testing::StartsWith("mihomo 配置校验失败"));
  EXPECT_EQ(live(), packaged());
  EXPECT_EQ(core_pid(engine), pid);
  EXPECT_FALSE(log_has(kDone));
}

TEST_F(GeodataEngine, AFailedRestartPutsTheOldSetAndTheCoreBack) {
  EngineOptions o = options();
  auto network = std::make_shared<FirstRestartFails>();
  o.network = network;
  Engine& engine = open(std::move(o));
  ASSERT_TRUE(run(start_engine(engine)));
  testing::write_geodata_set(source(), "new", kNewVersion);
  auto failed = run(install_geodata(engine, source()));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(), "Geo 更新失败，已恢复旧数据");
  EXPECT_EQ(failed.error().cause()->message(), "测试中的重启失败");
  EXPECT_EQ(live(), packaged());
  EXPECT_TRUE(core_running(engine));
  EXPECT_EQ(engine.geo.version, testing::kPackagedGeoVersion);
  EXPECT_FALSE(fs::exists(runtime() / "geo-transaction.json"));
}

TEST_F(GeodataEngine, RefusalsChangeNothing) {
  Engine& engine = open();
  testing::write_geodata_set(source(), "new", kNewVersion);
  fs::remove(source() / "Country.mmdb");
  auto invalid = run(install_geodata(engine, source()));
  ASSERT_FALSE(invalid);
  EXPECT_EQ(invalid.error().message(), "新下载的 Geo 数据无效");

  testing::write_geodata_set(source(), "new", kNewVersion);
  {
    auto held = begin_operation(engine.geodata_slot, kGeodataBusy).value();
    auto busy = run(install_geodata(engine, source()));
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().message(), "Geo 数据正在更新，请稍候");
  }

  engine.settings.claude_protection.emplace();
  auto locked = run(install_geodata(engine, source()));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "请先关闭 Claude 保护；保护期间锁定网络修改和更新");
  EXPECT_EQ(live(), packaged());
}

// --- the download from the release feed ------------------------------------------

class GeodataDownloadEngine : public GeodataEngine {
 protected:
  GeodataDownloadEngine() {
    for (auto [asset, installed] : core::kGeoReleaseAssets) {
      bodies_.push_back(fmt::format("{} of the release\n", installed));
      names_.emplace_back(asset);
    }
  }

  // The release with each asset's published digest and size, and the bodies.
  void serve(const std::vector<std::string>& served) {
    std::string list;
    for (std::size_t i = 0; i < names_.size(); ++i) {
      if (!list.empty()) list += ",";
      list += fmt::format(
          R"({{"name":"{}","size":{},"digest":"sha256:{}","browser_download_url":"{}"}})",
          names_[i], bodies_[i].size(), core::sha256_hex(bodies_[i]),
          server_.url("/dl/" + names_[i]));
    }
    server_.on("/latest", text_reply(fmt::format(R"({{"tag_name":"202502010000","published_at":)"
                                                 R"("2025-02-01T00:00:00Z","assets":[{}]}})",
                                                 list)));
    for (std::size_t i = 0; i < names_.size(); ++i)
      server_.on("/dl/" + names_[i], text_reply(served[i]));
  }

  SharedEngine open_shared() {
    Engine& engine = open();
    engine.geodata_download.feed.release_url = server_.url("/latest");
    engine.geodata_download.feed.download_host = "localhost";
    engine.geodata_download.roots = {false, vantrell::testing::TestPki::instance().ca_pem()};
    // The system network alone: no desktop proxy settings are asked.
    engine.geodata_download.system_proxy = {};
    return make_shared_engine(std::move(engine_));
  }

  std::vector<std::string> log_of(const SharedEngine& shared) {
    std::vector<std::string> out;
    auto guard = try_lock_engine(shared);
    for (const auto& line : core::log_lines(guard.value()->client_log))
      out.push_back(*line);
    return out;
  }

  vantrell::testing::HttpsFixture server_;
  std::vector<std::string> names_;
  std::vector<std::string> bodies_;
};

TEST_F(GeodataDownloadEngine, AnUpdateFromTheFeedInstallsTheRelease) {
  serve(bodies_);
  SharedEngine shared = open_shared();
  auto updated = run(download_geodata(shared, std::nullopt));
  ASSERT_TRUE(updated) << updated.error().chain_text();
  EXPECT_EQ(live().at("ASN.mmdb"), bodies_[3]);
  auto manifest = core::verify_geo_manifest(runtime()).value();
  EXPECT_EQ(manifest.version, "202502010000 · 2025-02-01T00:00:00Z");
  EXPECT_TRUE(manifest.installed_at);
  EXPECT_EQ(try_lock_engine(shared).value()->geo, manifest);
  EXPECT_FALSE(has_entry_with_prefix(runtime(), ".geo-download-"));
  EXPECT_THAT(log_of(shared),
              ::testing::IsSupersetOf(
                  {std::string("[客户端] 开始下载全部 Geo 数据，下载期间继续使用原数据"),
                   std::string(kDone)}));
}

TEST_F(GeodataDownloadEngine, ABadDownloadLeavesTheInstalledSetUntouched) {
  std::vector<std::string> served = bodies_;
  served[1][0] ^= 1;
  serve(served);
  SharedEngine shared = open_shared();
  const auto before = live();
  auto failed = run(download_geodata(shared, std::nullopt));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().chain_text(),
            "Geo 下载失败：系统网络：Geo 数据 SHA256/大小校验失败，已有数据保持不变");
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(has_entry_with_prefix(runtime(), ".geo-download-"));
  EXPECT_FALSE(fs::exists(runtime() / "geo-transaction.json"));
}

boost::asio::awaitable<bool> stop_once_the_asset_is_asked(vantrell::testing::HttpsFixture& server,
                                                          SharedEngine shared) {
  const auto deadline = std::chrono::steady_clock::now() + vantrell::testing::kPatience;
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& request : server.requests()) {
      if (request.target == "/dl/geoip.dat") {
        EngineGuard guard = co_await lock_engine(shared);
        raise_operation_stop(guard->geodata_slot);
        co_return true;
      }
    }
    timer.expires_after(std::chrono::milliseconds(20));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return false;
}

TEST_F(GeodataDownloadEngine, StoppingTheCoreCancelsTheDownload) {
  serve(bodies_);
  ScriptedReply held;
  held.body.push_back(Piece{bodies_[0], std::chrono::milliseconds(0), 1});
  server_.on("/dl/geoip.dat", held);
  SharedEngine shared = open_shared();
  const auto before = live();
  auto stopped = testing::run_task(io_, download_geodata(shared, std::nullopt),
                                   stop_once_the_asset_is_asked(server_, shared));
  server_.open_gate(1);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(), "内核已停止，更新已取消");
  EXPECT_EQ(live(), before);
  EXPECT_FALSE(has_entry_with_prefix(runtime(), ".geo-download-"));
}

TEST_F(GeodataDownloadEngine, AProtectionRefusesBeforeAnyDirectoryIsMade) {
  serve(bodies_);
  SharedEngine shared = open_shared();
  try_lock_engine(shared).value()->settings.claude_protection.emplace();
  auto locked = run(download_geodata(shared, std::nullopt));
  ASSERT_FALSE(locked);
  EXPECT_EQ(locked.error().message(), "请先关闭 Claude 保护；保护期间锁定网络修改和更新");
  EXPECT_EQ(server_.request_count(), 0u);
  EXPECT_FALSE(has_entry_with_prefix(runtime(), ".geo-download-"));
}

}  // namespace
}  // namespace vantrell::runtime::test
