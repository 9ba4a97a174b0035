#pragma once

// The background refresh of HTTP(S) subscriptions: every 30 seconds one
// subscription whose interval (`subscription_update_interval_minutes`) has
// passed since its last update or last attempt is downloaded like a manual
// update and committed through import_profile, but only when nothing about
// it changed meanwhile. A failure keeps the old configuration and says so in
// the client log; an incompatible format is also recorded for the status
// line. The task holds the engine only for one cycle at a time.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/config/profiles.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;
class EngineCell;

inline constexpr std::chrono::seconds kScheduleTick{30};

// When the schedule last chose each profile, for the task's lifetime.
struct ScheduleAttempt {
  std::string source;
  std::uint64_t at = 0;  // seconds since the Unix epoch
};
using AttemptMemory = std::map<std::string, ScheduleAttempt, std::less<>>;

// The first profile (list order) with an http(s) source whose interval has
// passed since the later of its `updated` and its last attempt with the same
// source; the attempt is remembered. None while protection is on or the
// interval is 0. Entries of profiles no longer listed are forgotten.
std::optional<core::Profile> due_profile(AttemptMemory& memory, const core::Settings& settings,
                                         const std::vector<core::Profile>& profiles,
                                         std::uint64_t now);

// Records the failure for the status line when it is a subscription format
// error ("订阅定时更新失败，已保留原配置与运行状态：" + its text).
void note_scheduled_update_failure(Engine& engine, const core::Error& error);

// The task's clocks: the wall clock in seconds since the Unix epoch, and the
// wait for the next tick (the first tick at once, then on a 30 s grid,
// missed ticks skipped). Tests move both themselves.
struct ScheduleClock {
  std::function<std::optional<std::uint64_t>()> wall_seconds;
  std::function<boost::asio::awaitable<void>()> next_tick;
};
ScheduleClock system_schedule_clock();

// Runs until `stop` is raised (or its sender goes) or the engine is gone.
boost::asio::awaitable<void> scheduled_subscription_update(std::weak_ptr<EngineCell> engine,
                                                           core::WatchedFlagReceiver stop,
                                                           ScheduleClock clock);

// Spawns the task on the engine's executor.
void spawn_subscription_scheduler(const std::shared_ptr<EngineCell>& engine,
                                  boost::asio::any_io_executor executor,
                                  core::WatchedFlagReceiver stop);

}  // namespace vantrell::runtime
