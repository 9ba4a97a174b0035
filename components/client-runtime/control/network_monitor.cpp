#include "client-runtime/control/network_monitor.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/controller/client.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/network_refresh.hpp"
#include "client-runtime/engine/time_limit.hpp"
#include "client-runtime/platform/default_route.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

namespace {

// While protection is on the routes are only checked against TUN; the new
// routes become the baseline whatever the check finds.
asio::awaitable<void> check_protected_network(Engine& engine,
                                              const NetworkMonitorOptions& options) {
  client_line(engine, kRecoveryProtected);
  std::string path = "configs";
  core::Result<core::JsonValue> configs =
      co_await core::controller::controller_get<core::JsonValue>(engine.controller,
                                                                 std::move(path));
  core::Result<void> covered =
      configs ? co_await engine.network->probe_host_dns(engine, std::move(*configs), true)
              : core::Result<void>(std::unexpected(configs.error()));
  if (!covered) engine_log(engine, kRecoveryTunIncomplete + covered.error().chain_text());
  record_refresh_attempt(engine.network_watch, true, options.now());
}

asio::awaitable<void> refresh_after_route_change(Engine& engine,
                                                 const NetworkMonitorOptions& options) {
  client_line(engine, kRecoveryRefreshing);
  core::Result<void> refreshed = co_await refresh_outbounds(engine);
  record_refresh_attempt(engine.network_watch, refreshed.has_value(), options.now());
  if (refreshed)
    client_line(engine, kRecoveryRefreshed);
  else
    engine_log(engine, kRecoveryRefreshFailed + refreshed.error().chain_text());
}

}  // namespace

asio::awaitable<bool> network_monitor_tick(const std::weak_ptr<EngineCell>& weak,
                                           const core::WatchedFlagReceiver& shutdown,
                                           NetworkMonitorState& state,
                                           const NetworkMonitorOptions& options) {
  if (shutdown.raised()) co_return false;
  SharedEngine shared = weak.lock();
  if (!shared) co_return false;
  std::optional<std::uint32_t> noted;
  {
    EngineGuard guard = co_await lock_engine(shared);
    if (engine_is_remote(guard.engine())) co_return true;
    noted = core_pid(guard.engine());
  }
  if (!noted) co_return true;

  std::function<core::Result<DefaultRouteSnapshot>()> read = options.read_routes;
  core::Result<DefaultRouteSnapshot> routes =
      co_await core::run_blocking(shared->pool(), std::move(read));
  if (shutdown.raised()) co_return false;

  EngineGuard guard = co_await lock_engine(shared);
  Engine& engine = guard.engine();
  // A core restarted between the two looks is another core: drop the tick.
  if (core_pid(engine) != noted) co_return true;
  if (!routes) {
    if (!state.read_failure_logged) engine_log(engine, kRouteReadFailed);
    state.read_failure_logged = true;
    co_return true;
  }
  state.read_failure_logged = false;
  if (!observe_default_route(engine.network_watch, std::move(*routes), options.now()))
    co_return true;
  if (protection_set(engine.settings))
    co_await check_protected_network(engine, options);
  else
    co_await refresh_after_route_change(engine, options);
  co_return true;
}

asio::awaitable<void> network_recovery_monitor(std::weak_ptr<EngineCell> engine,
                                               core::WatchedFlagReceiver shutdown,
                                               NetworkMonitorOptions options) {
  using namespace asio::experimental::awaitable_operators;
  if (!options.read_routes) options.read_routes = read_default_route;
  NetworkMonitorState state;
  for (;;) {
    if (!co_await network_monitor_tick(engine, shutdown, state, options)) co_return;
    // Ticks missed during a long refresh are not made up: the next one is a
    // whole period after this one ended.
    std::optional<core::WatchedFlagReceiver> watched = shutdown;
    auto woke = co_await (wait_watched_flag(std::move(watched)) || sleep_for(options.period));
    if (woke.index() == 0) co_return;
  }
}

TaskHandle spawn_network_recovery_monitor(const SharedEngine& engine,
                                          core::WatchedFlagReceiver shutdown,
                                          NetworkMonitorOptions options) {
  return TaskHandle::spawn(engine->executor(), network_recovery_monitor(engine, std::move(shutdown),
                                                                        std::move(options)));
}

}  // namespace vantrell::runtime
