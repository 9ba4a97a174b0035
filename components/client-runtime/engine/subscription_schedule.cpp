#include "client-runtime/engine/subscription_schedule.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/config/subscription_config.hpp"
#include "client-core/http/curl_url.hpp"
#include "client-core/subscription/subscription_download.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/operation_guard.hpp"
#include "client-runtime/engine/profile_ops.hpp"
#include "client-runtime/engine/shared_engine.hpp"
#include "client-runtime/engine/subscription_fetch.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace fs = std::filesystem;

namespace {

constexpr const char* kScheduledKept = "订阅定时更新失败，已保留原配置与运行状态";

bool web_source(const std::string& source) {
  core::http::CurlUrl url = core::http::parse_url(source);
  if (!url) return false;
  const auto scheme = core::http::url_part(url.get(), CURLUPART_SCHEME);
  return scheme == "http" || scheme == "https";
}

struct ScheduledJob {
  core::SubscriptionSnapshot snapshot;
  OperationGuard guard;
  std::uint64_t packed = 0;
  core::SubscriptionDownloadSetup setup;
};

asio::awaitable<std::optional<ScheduledJob>> next_scheduled_job(Engine& engine,
                                                                AttemptMemory& memory,
                                                                std::uint64_t now) {
  if (protection_set(engine.settings)) co_return std::nullopt;
  core::Result<OperationGuard> guard = begin_operation(engine.subscription_slot, kSubscriptionBusy);
  if (!guard) co_return std::nullopt;
  std::optional<core::Profile> due = due_profile(memory, engine.settings, engine.profiles, now);
  if (!due) co_return std::nullopt;
  auto snapshot = co_await take_snapshot(engine, *due);
  if (!snapshot) {
    client_line(engine, "订阅定时更新失败，已保留原配置");
    co_return std::nullopt;
  }
  co_return ScheduledJob{std::move(*snapshot), std::move(*guard), download_ports(engine),
                         engine.subscription_download};
}

// The interval is still on and the profile and its file are unchanged.
asio::awaitable<core::Result<bool>> job_current(Engine& engine, const ScheduledJob& job) {
  if (engine.settings.subscription_update_interval_minutes == 0 || protection_set(engine.settings))
    co_return false;
  co_return co_await snapshot_matches(engine, job.snapshot);
}

asio::awaitable<void> run_cycle(std::weak_ptr<EngineCell> weak, core::WatchedFlagReceiver stop,
                                AttemptMemory& memory, std::optional<std::uint64_t> now) {
  SharedEngine shared = weak.lock();
  if (!shared || !now) co_return;
  std::optional<EngineGuard> lock(co_await lock_engine(shared));
  std::optional<ScheduledJob> job = co_await next_scheduled_job(lock->engine(), memory, *now);
  lock.reset();
  if (!job) co_return;

  core::Result<core::SubscriptionDownload> downloaded = co_await cancellable_download(
      job->guard, stop, job->snapshot.entry.source, job->packed, job->setup);
  if (stop.raised()) co_return;
  lock.emplace(co_await lock_engine(shared));
  Engine& engine = lock->engine();
  if (update_cancel_error(job->guard, stop)) co_return;
  if (!downloaded) {
    core::Result<bool> current = co_await job_current(engine, *job);
    if (current && *current) note_scheduled_update_failure(engine, downloaded.error());
    client_line(engine,
                "订阅定时下载失败，已保留原配置与运行状态：" + downloaded.error().message());
    co_return;
  }
  core::Result<bool> current = co_await job_current(engine, *job);
  if (current && !*current) co_return;
  core::Result<void> committed =
      current
          ? co_await import_profile(engine, job->snapshot.entry.name, job->snapshot.entry.source,
                                    job->snapshot.entry.id, std::move(downloaded->text),
                                    std::move(downloaded->userinfo))
          : core::Result<void>(std::unexpected(std::move(current.error())));
  if (!committed) {
    note_scheduled_update_failure(engine, committed.error());
    client_line(engine, kScheduledKept);
  }
}

asio::awaitable<void> timer_tick(std::shared_ptr<asio::steady_timer> timer) {
  co_await timer->async_wait(asio::as_tuple(asio::use_awaitable));
  // The next tick stays on the grid; ticks missed meanwhile are skipped.
  const auto now = std::chrono::steady_clock::now();
  auto next = timer->expiry() + kScheduleTick;
  while (next <= now)
    next += kScheduleTick;
  timer->expires_at(next);
}

// The first tick fires at once, the later ones on the 30 s grid.
asio::awaitable<void> grid_tick(std::shared_ptr<std::optional<asio::steady_timer>> slot) {
  if (!*slot) slot->emplace(co_await asio::this_coro::executor, std::chrono::steady_clock::now());
  co_await timer_tick(std::shared_ptr<asio::steady_timer>(slot, &**slot));
}

}  // namespace

std::optional<core::Profile> due_profile(AttemptMemory& memory, const core::Settings& settings,
                                         const std::vector<core::Profile>& profiles,
                                         std::uint64_t now) {
  if (settings.claude_protection) return std::nullopt;
  std::erase_if(memory, [&profiles](const auto& entry) {
    return std::none_of(profiles.begin(), profiles.end(),
                        [&entry](const core::Profile& p) { return p.id == entry.first; });
  });
  const std::uint64_t interval =
      static_cast<std::uint64_t>(settings.subscription_update_interval_minutes) * 60;
  if (interval == 0) return std::nullopt;
  for (const core::Profile& profile : profiles) {
    if (!web_source(profile.source)) continue;
    std::uint64_t attempted = 0;
    if (auto found = memory.find(profile.id);
        found != memory.end() && found->second.source == profile.source)
      attempted = found->second.at;
    const std::uint64_t last = std::max(profile.updated, attempted);
    const std::uint64_t elapsed = now > last ? now - last : 0;
    if (elapsed < interval) continue;
    memory.insert_or_assign(profile.id, ScheduleAttempt{profile.source, now});
    return profile;
  }
  return std::nullopt;
}

void note_scheduled_update_failure(Engine& engine, const core::Error& error) {
  const std::uint8_t kind = core::subscription_format_error_kind(error);
  if (kind > 1) return;
  const std::uint64_t revision =
      engine.subscription_failure ? engine.subscription_failure->revision + 1 : 1;
  engine.subscription_failure = core::control::UpdateFailure{
      revision, std::string(kScheduledKept) + "：" +
                    std::string(core::subscription_incompatibility_message(
                        static_cast<core::SubscriptionIncompatibility>(kind)))};
}

ScheduleClock system_schedule_clock() {
  ScheduleClock clock;
  clock.wall_seconds = []() -> std::optional<std::uint64_t> {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    if (since.count() < 0) return std::nullopt;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::seconds>(since).count());
  };
  auto timer = std::make_shared<std::optional<asio::steady_timer>>();
  clock.next_tick = [timer] { return grid_tick(timer); };
  return clock;
}

asio::awaitable<void> scheduled_subscription_update(std::weak_ptr<EngineCell> engine,
                                                    core::WatchedFlagReceiver stop,
                                                    ScheduleClock clock) {
  using namespace asio::experimental::awaitable_operators;
  AttemptMemory memory;
  for (;;) {
    auto waited = co_await (clock.next_tick() || core::wait_watched_flag(stop));
    if (waited.index() == 1 || stop.raised()) co_return;
    if (engine.expired()) co_return;
    co_await run_cycle(engine, stop, memory, clock.wall_seconds());
  }
}

void spawn_subscription_scheduler(const std::shared_ptr<EngineCell>& engine,
                                  asio::any_io_executor executor, core::WatchedFlagReceiver stop) {
  asio::co_spawn(std::move(executor),
                 scheduled_subscription_update(engine, std::move(stop), system_schedule_clock()),
                 asio::detached);
}

}  // namespace vantrell::runtime
