#include "client-runtime/engine/status_poll.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <tuple>
#include <utility>

#include <fmt/format.h>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client-core/claude/active_route.hpp"
#include "client-core/controller/client.hpp"
#include "client-runtime/engine/active_route.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/system_proxy.hpp"
#include "client-runtime/engine/time_limit.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using core::controller::ConnectionsDocument;
using core::controller::ConnectionStats;
using core::controller::ConnectionSummary;
using Clock = std::chrono::steady_clock;

namespace {

std::uint64_t per_second(std::uint64_t before, std::uint64_t after, double seconds) {
  if (after <= before) return 0;
  double rate = std::trunc(static_cast<double>(after - before) / seconds);
  // Anything at or above 2^64 saturates.
  if (rate >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rate);
}

// A core that ended on its own: everything that belonged to it goes, the
// system proxy it served is restored, and the client log says so.
asio::awaitable<core::Result<void>> clean_up_after_exit(Engine& engine, WaitStatus status) {
  engine.core.reset();
  engine.live_guard_task.reset();
  engine.live_guard_state.reset();
  engine.output_readers.clear();
  engine.traffic_sample.reset();
  engine.core_version.clear();
  sync_core_log_stream(engine, false);
  core::Result<bool> restored = co_await restore_system_proxy_record(engine);
  if (!restored) co_return std::unexpected(std::move(restored.error()));
  client_line(engine,
              fmt::format("内核意外退出：{}，已尝试恢复系统代理", exit_status_text(status)));
  co_return core::Result<void>{};
}

asio::awaitable<core::Result<void>> check_core_exit(Engine& engine) {
  if (!engine.core || !engine.core->valid()) co_return core::Result<void>{};
  core::Result<std::optional<WaitStatus>> ended = engine.core->try_wait();
  if (!ended) co_return std::unexpected(std::move(ended.error()));
  if (!*ended) co_return core::Result<void>{};
  co_return co_await clean_up_after_exit(engine, **ended);
}

// The connections read of `scope`; none when the scope reads none.
asio::awaitable<core::Result<bool>> read_connections(Engine& engine, Scope scope,
                                                     Snapshot& snapshot) {
  using core::controller::controller_get;
  if (scope == Scope::connections) {
    auto reply = co_await controller_get<ConnectionsDocument>(engine.controller, "connections");
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    snapshot.connection_count = reply->connections.size();
    snapshot.connections = std::move(*reply);
  } else if (scope == Scope::home) {
    auto reply = co_await controller_get<ConnectionSummary>(engine.controller, "connections");
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    snapshot.connection_count = reply->connections.count;
    snapshot.connections.upload_total = reply->upload_total;
    snapshot.connections.download_total = reply->download_total;
    snapshot.connections.connections = std::move(reply->connections.records);
  } else if (engine.settings.tray_speed) {
    auto reply = co_await controller_get<ConnectionStats>(engine.controller, "connections");
    if (!reply) co_return std::unexpected(std::move(reply.error()));
    snapshot.connection_count = reply->connections;
    snapshot.connections.upload_total = reply->upload_total;
    snapshot.connections.download_total = reply->download_total;
  } else {
    co_return false;
  }
  co_return true;
}

// The connections count of a page that shows none (with the tray's speed)
// beside the page's own read of T at `path`: neither needs the other, so
// side by side the two take as long as the longer one. Without the tray's
// speed there is nothing to read beside it (none).
template <class T>
asio::awaitable<std::pair<core::Result<bool>, std::optional<core::Result<T>>>>
read_beside_connections(Engine& engine, Scope scope, Snapshot& snapshot, std::string path) {
  using namespace asio::experimental::awaitable_operators;
  if (!engine.settings.tray_speed)
    co_return std::pair{core::Result<bool>(false), std::optional<core::Result<T>>()};
  auto [read, page] =
      co_await (read_connections(engine, scope, snapshot) &&
                core::controller::controller_get<T>(engine.controller, std::move(path)));
  co_return std::pair{std::move(read), std::optional<core::Result<T>>(std::move(page))};
}

// The group the current mode starts from, when the core lists it with
// members.
asio::awaitable<std::optional<std::string>> active_group(Engine& engine, const Snapshot& snapshot) {
  core::Result<std::string> header = co_await load_header_route(engine);
  if (!header) co_return std::nullopt;
  std::string name = core::canonical_policy_name(snapshot.mode, *header);
  const core::controller::ProxyMap& proxies = snapshot.proxies.proxies;
  auto entry = proxies.find(std::string_view(name));
  if (entry == proxies.end() || entry->second.all.empty()) co_return std::nullopt;
  co_return name;
}

using RouteOutcome = core::Result<std::optional<std::vector<std::string>>>;

// The header's route, or none when it fails or takes too long.
asio::awaitable<std::optional<std::vector<std::string>>> bounded_route(
    Engine& engine, std::string mode, const core::controller::ProxyMap& proxies) {
  using namespace asio::experimental::awaitable_operators;
  auto route_query = resolve_active_route(engine, std::move(mode), proxies);
  auto limit = sleep_for(kActiveRouteLimit);
  std::variant<RouteOutcome, std::monostate> first =
      co_await (std::move(route_query) || std::move(limit));
  if (first.index() != 0) co_return std::nullopt;
  RouteOutcome& route = std::get<0>(first);
  if (!route) co_return std::nullopt;
  co_return std::move(*route);
}

}  // namespace

TrafficRates traffic_rates(const std::optional<TrafficSample>& previous,
                           const TrafficSample& current) {
  if (!previous) return {};
  double seconds = std::chrono::duration<double>(current.at - previous->at).count();
  seconds = std::max(seconds, 0.001);
  return {per_second(previous->upload_total, current.upload_total, seconds),
          per_second(previous->download_total, current.download_total, seconds)};
}

asio::awaitable<core::Result<Snapshot>> poll_core_status(Engine& engine, Scope scope, bool header) {
  if (engine_is_remote(engine)) co_return co_await poll_remote_status(engine, scope, header);
  Snapshot snapshot;
  snapshot.subscription_failure = engine.subscription_failure;

  if (core::Result<void> exited = co_await check_core_exit(engine); !exited)
    co_return std::unexpected(std::move(exited.error()));
  snapshot.running = core_running(engine);
  if (scope == Scope::claude && engine.live_guard_task && engine.live_guard_state)
    snapshot.claude_guard = engine.live_guard_state->report();
  core::Result<bool> proxy = co_await system_proxy_in_effect(engine);
  if (!proxy) co_return std::unexpected(std::move(proxy.error()));
  snapshot.system_proxy = *proxy;
  sync_core_log_stream(engine, scope == Scope::logs);
  if (scope == Scope::logs) {
    for (const auto& line : core::log_lines(engine.client_log))
      snapshot.logs.push_back(*line);
  }

  const bool protection = protection_set(engine.settings);
  if (!snapshot.running) {
    snapshot.protection_status =
        core::protection_switch_notice(protection, false, false, false, std::nullopt);
    co_return snapshot;
  }

  snapshot.version = engine.core_version;
  auto configs = co_await core::controller::controller_get<core::controller::ConfigStatus>(
      engine.controller, "configs");
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  snapshot.mode = configs->mode.empty() ? "rule" : configs->mode;
  snapshot.tun = configs->tun.enable;

  if (protection) {
    if (engine.live_guard_task) {
      std::optional<core::ProtectionCheck> check =
          engine.live_guard_task->finished()
              ? std::optional<core::ProtectionCheck>(
                    core::ProtectionCheck{core::ProtectionState::off, core::kGuardStoppedMessage})
          : engine.live_guard_state ? engine.live_guard_state->latest_check()
                                    : std::nullopt;
      snapshot.protection_status =
          core::protection_switch_notice(true, false, true, snapshot.tun, check);
    } else {
      snapshot.protection_status =
          core::protection_switch_notice(true, false, true, snapshot.tun, std::nullopt);
    }
  }

  // The proxies and rules pages read their own reply beside the connections.
  std::optional<core::Result<core::controller::ProxiesDocument>> proxies;
  std::optional<core::Result<core::controller::RulesDocument>> rules;
  core::Result<bool> read = false;
  if (scope == Scope::proxies) {
    std::tie(read, proxies) = co_await read_beside_connections<core::controller::ProxiesDocument>(
        engine, scope, snapshot, "proxies");
  } else if (scope == Scope::rules) {
    std::tie(read, rules) = co_await read_beside_connections<core::controller::RulesDocument>(
        engine, scope, snapshot, "rules");
  }
  if (!proxies && !rules) read = co_await read_connections(engine, scope, snapshot);
  if (!read) co_return std::unexpected(std::move(read.error()));
  if (*read) {
    TrafficSample sample{Clock::now(), snapshot.connections.upload_total,
                         snapshot.connections.download_total};
    if (scope == Scope::home || scope == Scope::connections) snapshot.sampled_at = sample.at;
    TrafficRates rates = traffic_rates(engine.traffic_sample, sample);
    snapshot.upload_rate = rates.upload;
    snapshot.download_rate = rates.download;
    engine.traffic_sample = sample;
  }

  if (scope == Scope::proxies) {
    if (!proxies)
      proxies = co_await core::controller::controller_get<core::controller::ProxiesDocument>(
          engine.controller, "proxies");
    if (!*proxies) co_return std::unexpected(std::move(proxies->error()));
    snapshot.proxies = std::move(**proxies);
    snapshot.active_group = co_await active_group(engine, snapshot);
  }
  if (scope == Scope::rules) {
    if (!rules)
      rules = co_await core::controller::controller_get<core::controller::RulesDocument>(
          engine.controller, "rules");
    if (!*rules) co_return std::unexpected(std::move(rules->error()));
    snapshot.rules = std::move(**rules);
  }
  if (header) {
    snapshot.active_route = co_await bounded_route(engine, snapshot.mode, snapshot.proxies.proxies);
    if (snapshot.active_route && !snapshot.active_route->empty())
      snapshot.active_node = snapshot.active_route->back();
  }
  co_return snapshot;
}

asio::awaitable<core::Result<Snapshot>> status_snapshot(Engine& engine, Scope scope) {
  co_return co_await poll_core_status(engine, scope, false);
}

}  // namespace vantrell::runtime
