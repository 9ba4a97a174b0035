#include "client-runtime/engine/geodata.hpp"

#include <string>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/download/routes.hpp"
#include "client-core/geodata/geo_download.hpp"
#include "client-core/geodata/geo_files.hpp"
#include "client-core/geodata/geo_transaction.hpp"
#include "client-core/storage/data_dir.hpp"
#include "client-core/storage/transaction_files.hpp"
#include "client-runtime/engine/core_paths.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/operation_guard.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/system_proxy.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr char kUpdateDone[] = "全部 Geo 数据更新完成并通过校验";
constexpr char kDownloadStarted[] = "开始下载全部 Geo 数据，下载期间继续使用原数据";
constexpr std::string_view kDownloadPrefix = ".geo-download-";

struct VerifyJob {
  fs::path dir;
  core::Result<core::GeoManifest> operator()() const { return core::verify_geo_manifest(dir); }
};

// The probe's runtime configuration (a YAML build) on the blocking pool.
struct ProbeConfigJob {
  bool geodata_mode;
  const core::Settings* settings;
  core::Result<std::string> operator()() const {
    return core::generate_runtime_config(geodata_probe_config(geodata_mode), *settings);
  }
};

struct InstallJob {
  fs::path source;
  fs::path runtime;
  core::Result<void> operator()() const { return core::install_geodata_files(source, runtime); }
};

struct StampJob {
  fs::path runtime;
  core::Result<core::GeoManifest> operator()() const {
    return core::stamp_geo_install_time(runtime);
  }
};

struct CommitJob {
  fs::path runtime;
  core::Result<void> operator()() const { return core::mark_geo_committed(runtime); }
};

struct RecoverJob {
  fs::path runtime;
  core::Result<void> operator()() const { return core::recover_geo_transaction(runtime); }
};

struct StagingJob {
  fs::path runtime;
  core::Result<fs::path> operator()() const {
    core::TransactionFiles& files = core::system_transaction_files();
    if (auto created = files.create_directories(runtime); !created)
      return std::unexpected(std::move(created.error()));
    return files.create_private_directory(runtime, kDownloadPrefix);
  }
};

struct RemoveTreeJob {
  fs::path dir;
  core::Result<void> operator()() const {
    return core::system_transaction_files().remove_tree(dir);
  }
};

// The copy of the settings the probes run with: no protection, no rule
// shortcuts.
core::Settings probe_settings(const core::Settings& settings) {
  core::Settings probe = settings;
  probe.claude_protection.reset();
  probe.rule_overrides = {};
  return probe;
}

asio::awaitable<core::Result<void>> probe_with_core(Engine& engine, const fs::path& source) {
  const core::Settings settings = probe_settings(engine.settings);
  for (bool geodata_mode : {true, false}) {
    ProbeConfigJob job{geodata_mode, &settings};
    core::Result<std::string> text = co_await core::run_blocking(engine.pool, std::move(job));
    if (!text) co_return std::unexpected(std::move(text.error()));
    const bool override_mode = engine.settings.global_override_enabled;
    core::Result<void> valid =
        co_await validate_config(engine, source, std::move(*text), override_mode);
    if (!valid) co_return valid;
  }
  co_return core::Result<void>{};
}

// After a failure once the switch began: stop a running core, put the old
// set back, then the running state.
asio::awaitable<core::Result<void>> roll_back(Engine& engine, const fs::path& runtime,
                                              const std::optional<NetworkState>& state,
                                              core::Error failure) {
  if (core_running(engine)) {
    core::Result<void> stopped = co_await stop_core(engine);
    if (!stopped) co_return stopped;
  }
  RecoverJob recover{runtime};
  core::Result<void> recovered = co_await core::run_blocking(engine.pool, std::move(recover));
  if (!recovered) co_return recovered;
  if (state) {
    core::Result<void> restarted = co_await engine.network->restore_network_state(engine, *state);
    if (!restarted) {
      core::Result<bool> proxy = co_await restore_system_proxy_record(engine);
      if (!proxy) co_return std::unexpected(std::move(proxy.error()));
      co_return core::fail("Geo 文件已恢复，但内核重新启动失败：" + restarted.error().message());
    }
  }
  co_return std::unexpected(std::move(failure).context("Geo 更新失败，已恢复旧数据"));
}

asio::awaitable<core::Result<void>> run_download(const OperationGuard& guard,
                                                 std::optional<core::WatchedFlagReceiver> request,
                                                 fs::path staging, std::uint64_t packed,
                                                 core::GeodataDownloadSetup setup) {
  using namespace asio::experimental::awaitable_operators;
  auto download = core::download_geodata_release(std::move(staging), packed, std::move(setup));
  auto stopped = guard.wait_stopped();
  auto gone = core::wait_download_cancelled(std::move(request));
  auto raced = co_await (std::move(download) || std::move(stopped) || std::move(gone));
  switch (raced.index()) {
    case 0: {
      core::Result<core::GeoManifest>& result = std::get<0>(raced);
      if (!result) co_return std::unexpected(std::move(result.error()));
      co_return core::Result<void>{};
    }
    case 1:
      co_return core::fail(kOperationStopped);
    default:
      co_return core::fail(kRequestGone);
  }
}

// The staging directory, removed on the blocking pool when the operation
// ends; a frame dropped before that (the whole operation cancelled) removes
// it where it is.
struct StagingDir {
  core::BlockingPool* pool;
  fs::path dir;
  bool removed = false;
  ~StagingDir() {
    if (!removed) (void)RemoveTreeJob{dir}();
  }
};

// Steps 6-9 of the download, the engine lock held on entry.
asio::awaitable<core::Result<void>> fetch_and_install(
    SharedEngine& shared, std::optional<EngineGuard>& lock, const OperationGuard& guard,
    std::optional<core::WatchedFlagReceiver> cancel, const fs::path& staging) {
  Engine* engine = &lock->engine();
  const std::uint64_t packed =
      core_running(*engine)
          ? core::pack_core_ports(core::CorePorts{core::effective_ports(engine->settings).first,
                                                  core::effective_ports(engine->settings).second})
          : core::pack_core_ports(std::nullopt);
  core::GeodataDownloadSetup setup = engine->geodata_download;
  setup.pool = &engine->pool;
  client_line(*engine, kDownloadStarted);
  lock.reset();

  core::Result<void> downloaded =
      co_await run_download(guard, cancel, staging, packed, std::move(setup));
  if (!downloaded) co_return downloaded;

  lock.emplace(co_await lock_engine(shared));
  engine = &lock->engine();
  if (auto cancelled = update_cancel_error(guard, cancel)) co_return core::fail(*cancelled);
  co_return co_await update_geodata(*engine, staging);
}

asio::awaitable<core::Result<void>> download_and_install(
    SharedEngine shared, std::optional<core::WatchedFlagReceiver> cancel) {
  std::optional<EngineGuard> lock(co_await lock_engine(shared));
  Engine& engine = lock->engine();
  if (auto locked = protection_lock_error(engine); !locked) co_return locked;
  core::Result<OperationGuard> guard = begin_operation(engine.geodata_slot, kGeodataBusy);
  if (!guard) co_return std::unexpected(std::move(guard.error()));

  core::BlockingPool& pool = engine.pool;
  StagingJob make_staging{core::runtime_dir(engine.data_dir)};
  core::Result<fs::path> created = co_await core::run_blocking(pool, std::move(make_staging));
  if (!created) co_return std::unexpected(std::move(created.error()));
  StagingDir staging{&pool, *created};

  core::Result<void> result =
      co_await fetch_and_install(shared, lock, *guard, std::move(cancel), staging.dir);
  RemoveTreeJob remove{staging.dir};
  (void)co_await core::run_blocking(pool, std::move(remove));
  staging.removed = true;
  co_return result;
}

}  // namespace

std::string geodata_probe_config(bool geodata_mode) {
  return fmt::format(
      "proxies: []\n"
      "geodata-mode: {}\n"
      "rules:\n"
      "  - GEOSITE,cn,DIRECT\n"
      "  - GEOIP,CN,DIRECT\n"
      "  - IP-ASN,13335,DIRECT\n"
      "  - MATCH,DIRECT\n",
      geodata_mode ? "true" : "false");
}

core::Result<core::GeoManifest> packaged_geodata_install(const fs::path& resources_dir,
                                                         const fs::path& runtime_dir,
                                                         bool prefer_newer_packaged) {
  if (auto core = packaged_core_path(resources_dir); !core)
    return std::unexpected(std::move(core.error()));
  return core::install_packaged_geodata(resources_dir, runtime_dir, prefer_newer_packaged);
}

asio::awaitable<core::Result<void>> install_geodata(Engine& engine, fs::path source) {
  // A named command: g++ 12 destroys an aggregate temporary inside a
  // co_await expression twice.
  core::control::Command command = core::control::command::GeoInstall{source};
  core::Result<bool> forwarded = co_await forward_to_remote(engine, std::move(command));
  if (!forwarded) co_return std::unexpected(std::move(forwarded.error()));
  if (*forwarded) co_return core::Result<void>{};
  core::Result<OperationGuard> guard = begin_operation(engine.geodata_slot, kGeodataBusy);
  if (!guard) co_return std::unexpected(std::move(guard.error()));
  co_return co_await update_geodata(engine, std::move(source));
}

asio::awaitable<core::Result<void>> update_geodata(Engine& engine, fs::path source) {
  if (auto locked = protection_lock_error(engine); !locked) co_return locked;
  VerifyJob verify{source};
  core::Result<core::GeoManifest> verified =
      co_await core::run_blocking(engine.pool, std::move(verify));
  if (!verified)
    co_return std::unexpected(std::move(verified.error()).context("新下载的 Geo 数据无效"));
  if (auto probed = co_await probe_with_core(engine, source); !probed) co_return probed;

  std::optional<NetworkState> state;
  if (core_running(engine)) {
    core::Result<std::optional<NetworkState>> captured =
        co_await engine.network->capture_network_state(engine);
    if (!captured) co_return std::unexpected(std::move(captured.error()));
    state = std::move(*captured);
    core::Result<void> stopped = co_await stop_core(engine);
    if (!stopped) co_return stopped;
  }

  // The core's check of a configuration reads the geodata: what it accepted
  // before says nothing once the files change.
  engine.checked_config.reset();
  const fs::path runtime = core::runtime_dir(engine.data_dir);
  InstallJob install{source, runtime};
  core::Result<void> installed = co_await core::run_blocking(engine.pool, std::move(install));
  if (!installed) co_return co_await roll_back(engine, runtime, state, installed.error());
  if (state) {
    core::Result<void> restarted = co_await engine.network->restore_network_state(engine, *state);
    if (!restarted) co_return co_await roll_back(engine, runtime, state, restarted.error());
  }
  StampJob stamp{runtime};
  core::Result<core::GeoManifest> stamped =
      co_await core::run_blocking(engine.pool, std::move(stamp));
  if (!stamped) co_return co_await roll_back(engine, runtime, state, stamped.error());
  CommitJob commit{runtime};
  core::Result<void> committed = co_await core::run_blocking(engine.pool, std::move(commit));
  if (!committed) co_return co_await roll_back(engine, runtime, state, committed.error());

  engine.geo = std::move(*stamped);
  bump_engine_revision(engine);
  client_line(engine, kUpdateDone);
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<void>> download_geodata(
    SharedEngine shared, std::optional<core::WatchedFlagReceiver> cancel) {
  core::control::Command command = core::control::command::GeoUpdate{};
  core::Result<std::optional<core::RawJson>> forwarded =
      co_await forward_unlocked(shared, std::move(command));
  if (!forwarded) co_return std::unexpected(std::move(forwarded.error()));
  if (*forwarded) co_return core::Result<void>{};
  co_return co_await download_and_install(std::move(shared), std::move(cancel));
}

}  // namespace vantrell::runtime
