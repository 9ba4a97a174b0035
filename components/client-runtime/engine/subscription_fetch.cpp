#include "client-runtime/engine/subscription_fetch.hpp"

#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client-core/config/settings_store.hpp"
#include "client-core/download/routes.hpp"
#include "client-core/http/curl_url.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/text/unicode.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/operation_guard.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/shared_engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

struct SnapshotJob {
  core::Profile entry;
  fs::path data_dir;
  core::Result<core::SubscriptionSnapshot> operator()() const {
    return core::take_subscription_snapshot(entry, data_dir);
  }
};

struct MatchJob {
  core::SubscriptionSnapshot snapshot;
  std::vector<core::Profile> profiles;
  fs::path data_dir;
  core::Result<bool> operator()() const {
    return core::subscription_snapshot_matches(snapshot, profiles, data_dir);
  }
};

bool is_address(std::string_view source) {
  return source.starts_with("https://") || source.starts_with("http://");
}

struct ReadFileJob {
  fs::path path;
  core::Result<std::string> operator()() const { return core::read_file_up_to_10mib(path); }
};

const core::Profile* find_profile(const Engine& engine, std::string_view id) {
  for (const core::Profile& profile : engine.profiles)
    if (profile.id == id) return &profile;
  return nullptr;
}

asio::awaitable<core::Result<void>> fetch_from_file(const SharedEngine& shared,
                                                    FetchRequest request) {
  EngineGuard lock = co_await lock_engine(shared);
  Engine& engine = lock.engine();
  if (request.expect_current) {
    if (auto same = check_profile_unchanged(engine, *request.id, request.name, request.source);
        !same)
      co_return same;
  }
  if (auto locked = protection_lock_error(engine); !locked) co_return locked;
  if (core::text::trim_white_space(request.source).empty())
    co_return core::fail("请输入订阅 URL 或本地 YAML 路径");
  ReadFileJob read{fs::path(request.source)};
  core::Result<std::string> text = co_await core::run_blocking(engine.pool, std::move(read));
  if (!text) co_return std::unexpected(std::move(text.error()));
  co_return co_await import_profile(engine, std::move(request.name), std::move(request.source),
                                    std::move(request.id), std::move(*text), std::nullopt);
}

asio::awaitable<core::Result<void>> fetch_from_address(
    const SharedEngine& shared, FetchRequest request,
    std::optional<core::WatchedFlagReceiver> cancel) {
  if (!core::http::parse_url(request.source))
    co_return std::unexpected(core::Error("invalid URL").context("订阅 URL 无效"));
  std::optional<EngineGuard> lock(co_await lock_engine(shared));
  Engine* engine = &lock->engine();
  if (auto locked = protection_lock_error(*engine); !locked) co_return locked;
  core::Result<OperationGuard> guard =
      begin_operation(engine->subscription_slot, kSubscriptionBusy);
  if (!guard) co_return std::unexpected(std::move(guard.error()));
  std::optional<core::SubscriptionSnapshot> snapshot;
  if (request.id) {
    if (auto locked = protection_lock_error(*engine); !locked) co_return locked;
    const core::Profile* profile = find_profile(*engine, *request.id);
    if (!profile) co_return core::fail(kProfileGone);
    if (request.expect_current) {
      if (auto same = check_profile_unchanged(*engine, *request.id, request.name, request.source);
          !same)
        co_return same;
    }
    auto taken = co_await take_snapshot(*engine, *profile);
    if (!taken) co_return std::unexpected(std::move(taken.error()));
    snapshot = std::move(*taken);
  }
  const std::uint64_t packed = download_ports(*engine);
  core::SubscriptionDownloadSetup setup = engine->subscription_download;
  lock.reset();

  core::Result<core::SubscriptionDownload> downloaded =
      co_await cancellable_download(*guard, cancel, request.source, packed, std::move(setup));
  if (!downloaded)
    co_return std::unexpected(
        std::move(downloaded.error())
            .context(request.id ? "订阅更新失败，已保留原配置与运行状态" : "订阅下载失败"));

  lock.emplace(co_await lock_engine(shared));
  engine = &lock->engine();
  if (auto cancelled = update_cancel_error(*guard, cancel)) co_return core::fail(*cancelled);
  if (snapshot) {
    bool unchanged = !protection_set(engine->settings);
    if (unchanged) {
      auto matches = co_await snapshot_matches(*engine, *snapshot);
      if (!matches) co_return std::unexpected(std::move(matches.error()));
      unchanged = *matches;
    }
    if (!unchanged) co_return core::fail("订阅在下载期间已改变，已保留现有配置");
  }
  co_return co_await import_profile(*engine, std::move(request.name), std::move(request.source),
                                    std::move(request.id), std::move(downloaded->text),
                                    std::move(downloaded->userinfo));
}

}  // namespace

asio::awaitable<core::Result<core::SubscriptionSnapshot>> take_snapshot(Engine& engine,
                                                                        core::Profile entry) {
  SnapshotJob job{std::move(entry), engine.data_dir};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

asio::awaitable<core::Result<bool>> snapshot_matches(Engine& engine,
                                                     core::SubscriptionSnapshot snapshot) {
  MatchJob job{std::move(snapshot), engine.profiles, engine.data_dir};
  co_return co_await core::run_blocking(engine.pool, std::move(job));
}

std::uint64_t download_ports(const Engine& engine) {
  if (!core_running(engine)) return core::pack_core_ports(std::nullopt);
  const auto [mixed, direct] = core::effective_ports(engine.settings);
  return core::pack_core_ports(core::CorePorts{mixed, direct});
}

asio::awaitable<core::Result<core::SubscriptionDownload>> cancellable_download(
    const OperationGuard& guard, std::optional<core::WatchedFlagReceiver> request, std::string url,
    std::uint64_t packed, core::SubscriptionDownloadSetup setup) {
  using namespace asio::experimental::awaitable_operators;
  if (auto cancelled = update_cancel_error(guard, request)) co_return core::fail(*cancelled);
  auto download = core::download_subscription_request(std::move(url), packed, std::move(setup));
  auto stopped = guard.wait_stopped();
  auto gone = core::wait_download_cancelled(std::move(request));
  auto raced = co_await (std::move(download) || std::move(stopped) || std::move(gone));
  switch (raced.index()) {
    case 0:
      co_return std::move(std::get<0>(raced));
    case 1:
      co_return core::fail(kOperationStopped);
    default:
      co_return core::fail(kRequestGone);
  }
}

asio::awaitable<core::Result<void>> fetch_subscription_source(
    const SharedEngine& shared, FetchRequest request,
    std::optional<core::WatchedFlagReceiver> cancel) {
  // A remote engine's background downloads and commits; the request's
  // connection to it is its cancellation.
  core::control::command::Import import{request.name, request.source, request.id,
                                        request.expect_current};
  core::Result<bool> forwarded = co_await forward_import(shared, std::move(import));
  if (!forwarded) co_return std::unexpected(std::move(forwarded.error()));
  if (*forwarded) co_return core::Result<void>{};
  if (request.expect_current && !request.id) co_return core::fail(kProfileGone);
  if (is_address(request.source))
    co_return co_await fetch_from_address(shared, std::move(request), std::move(cancel));
  co_return co_await fetch_from_file(shared, std::move(request));
}

}  // namespace vantrell::runtime
