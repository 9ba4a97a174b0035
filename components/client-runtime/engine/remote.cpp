#include "client-runtime/engine/remote.hpp"

#include <algorithm>
#include <chrono>
#include <tuple>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/async/thread_checks.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/detection/measurement_diagnostic.hpp"
#include "client-core/storage/file_lock.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace control = core::control;

namespace {

using MeasurementRecords = std::vector<std::shared_ptr<const core::MeasurementDiagnostic>>;

// The store keeps the most recent runs: ordered by start time and scope, a
// later entry replacing an earlier one with the same key.
void reload_measurement_store(const core::controller::ControllerClient& client,
                              MeasurementRecords records) {
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
    return std::tie(a->started_at, a->scope) < std::tie(b->started_at, b->scope);
  });
  MeasurementRecords kept;
  for (auto& record : records) {
    if (!kept.empty() && kept.back()->started_at == record->started_at &&
        kept.back()->scope == record->scope) {
      kept.back() = std::move(record);
    } else {
      kept.push_back(std::move(record));
    }
  }
  client.recent_measurements()->replace(std::move(kept));
}

MeasurementRecords shared_records(std::vector<core::MeasurementDiagnostic> list) {
  MeasurementRecords out;
  out.reserve(list.size());
  for (auto& record : list)
    out.push_back(std::make_shared<const core::MeasurementDiagnostic>(std::move(record)));
  return out;
}

// Whether instance.lock is free, that is whether the background that held
// it is gone; the probe's lock is let go of at once.
struct InstanceLockFreeJob {
  std::filesystem::path data_dir;
  bool operator()() const { return core::acquire_instance_lock(data_dir).has_value(); }
};

asio::awaitable<void> send_failure_line(ControlClient client, std::string message) {
  control::Command command = control::command::RecordFailure{std::move(message)};
  co_await send_command_with_timeout<core::JsonValue>(std::move(client), std::move(command));
}

}  // namespace

core::Result<std::unique_ptr<Engine>> remote_engine_from_meta(
    ControlClient client, control::Meta meta, const EngineOptions& options,
    const std::filesystem::path& resources_dir) {
  auto controller = core::controller::ControllerClient::from_settings(meta.settings, *options.pool);
  if (!controller) return std::unexpected(std::move(controller.error()));
  reload_measurement_store(*controller, shared_records(std::move(meta.measurements)));

  auto engine = std::make_unique<Engine>(std::move(*controller), *options.pool, options.executor);
  engine->data_dir = options.data_dir;
  engine->resources_dir = resources_dir;
  engine->settings = std::move(meta.settings);
  engine->profiles = std::move(meta.profiles);
  engine->geo = std::move(meta.geo);
  engine->core_version = std::move(meta.version);
  engine->revision = meta.view_revision;
  engine->remote_running = meta.running;
  engine->remote = std::move(client);
  engine->system_proxy = options.system_proxy;
  engine->tun = options.tun;
  engine->network = options.network;
  engine->readiness = options.readiness;
  engine->program_args = options.program_args.value_or(std::vector<std::string>{});
  return engine;
}

core::Result<std::unique_ptr<Engine>> open_remote_engine(
    const EngineOptions& options, const std::filesystem::path& resources_dir) {
  core::expect_off_loop(options.executor, "probing the control endpoint");
  auto client = ControlClient::from_endpoint(options.data_dir, options.remote_timeout);
  if (!client) return std::unexpected(std::move(client.error()));
  if (!*client) return std::unique_ptr<Engine>{};

  auto meta = send_command_blocking<control::Meta>(**client, control::command::Meta{});
  if (meta)
    return remote_engine_from_meta(std::move(**client), std::move(*meta), options, resources_dir);

  // Nobody answered. A free instance.lock means the record is stale.
  auto lock = core::acquire_instance_lock(options.data_dir);
  if (lock || !instance_lock_held_elsewhere(lock.error())) return std::unique_ptr<Engine>{};
  return std::unexpected(std::move(meta.error()));
}

core::Result<void> apply_meta(Engine& engine, control::Meta meta) {
  MeasurementRecords records = engine.controller.recent_measurements()->snapshot();
  for (auto& record : shared_records(std::move(meta.measurements)))
    records.push_back(std::move(record));

  auto controller = core::controller::controller_client_for(meta.settings, engine.controller);
  if (!controller) return std::unexpected(std::move(controller.error()));
  engine.controller = std::move(*controller);
  reload_measurement_store(engine.controller, std::move(records));

  engine.settings = std::move(meta.settings);
  engine.profiles = std::move(meta.profiles);
  engine.geo = std::move(meta.geo);
  engine.remote_running = meta.running;
  engine.revision = meta.view_revision;
  return {};
}

namespace {

asio::awaitable<core::Result<void>> refresh_mirror(Engine& engine) {
  control::Command command = control::command::Meta{};
  auto meta = co_await send_command_with_timeout<control::Meta>(*engine.remote, std::move(command));
  if (!meta) co_return std::unexpected(std::move(meta.error()));
  co_return apply_meta(engine, std::move(*meta));
}

}  // namespace

asio::awaitable<core::Result<bool>> forward_to_remote(Engine& engine, control::Command command) {
  if (!engine_is_remote(engine)) co_return false;
  auto sent =
      co_await send_command_with_timeout<core::JsonValue>(*engine.remote, std::move(command));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  if (auto refreshed = co_await refresh_mirror(engine); !refreshed)
    co_return std::unexpected(std::move(refreshed.error()));
  co_return true;
}

asio::awaitable<core::Result<void>> forward_done(Engine& engine, control::Command command) {
  auto forwarded = co_await forward_to_remote(engine, std::move(command));
  if (!forwarded) co_return std::unexpected(std::move(forwarded.error()));
  co_return core::Result<void>{};
}

namespace {

asio::awaitable<core::Result<void>> ask_done(Engine& engine, control::Command command) {
  auto answered =
      co_await send_command_with_timeout<control::NullResult>(*engine.remote, std::move(command));
  if (!answered) co_return std::unexpected(std::move(answered.error()));
  co_return core::Result<void>{};
}

}  // namespace

asio::awaitable<core::Result<void>> forward_start(Engine& engine) {
  return forward_done(engine, control::command::Start{});
}

asio::awaitable<core::Result<void>> forward_stop(Engine& engine) {
  return forward_done(engine, control::command::Stop{});
}

asio::awaitable<core::Result<void>> ask_proxy_mode(Engine& engine, core::ProxyMode mode) {
  return ask_done(engine, control::command::Proxy{mode});
}

asio::awaitable<core::Result<control::Snapshot>> poll_remote_status(Engine& engine,
                                                                    control::Scope scope,
                                                                    bool header) {
  control::Command command = control::command::Snapshot{scope, header};
  auto poll = co_await send_command_with_timeout<control::Poll>(*engine.remote, std::move(command));
  if (!poll) {
    InstanceLockFreeJob probe{engine.data_dir};
    const bool gone = co_await core::run_blocking(engine.pool, std::move(probe));
    if (gone) engine.remote_running = false;
    co_return std::unexpected(std::move(poll.error()));
  }
  if (auto applied = apply_meta(engine, std::move(poll->meta)); !applied)
    co_return std::unexpected(std::move(applied.error()));
  if (scope == control::Scope::connections)
    poll->snapshot.sampled_at = std::chrono::steady_clock::now();
  co_return std::move(poll->snapshot);
}

asio::awaitable<core::Result<std::optional<core::RawJson>>> forward_unlocked(
    const SharedEngine& shared, control::Command command) {
  std::optional<ControlClient> client;
  {
    EngineGuard guard = co_await lock_engine(shared);
    client = guard->remote;
  }
  if (!client) co_return std::optional<core::RawJson>{};
  auto answer = co_await send_command_with_timeout<core::RawJson>(*client, std::move(command));
  EngineGuard guard = co_await lock_engine(shared);
  auto refreshed = co_await refresh_mirror(guard.engine());
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!refreshed) co_return std::unexpected(std::move(refreshed.error()));
  co_return std::optional<core::RawJson>(std::move(*answer));
}

asio::awaitable<core::Result<bool>> forward_import(const SharedEngine& shared,
                                                   control::command::Import import) {
  auto answer = co_await forward_unlocked(shared, std::move(import));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  co_return answer->has_value();
}

void forward_failure_line(const Engine& engine, std::string_view message) {
  if (!engine.remote) return;
  asio::co_spawn(engine.executor, send_failure_line(*engine.remote, std::string(message)),
                 asio::detached);
}

asio::awaitable<core::Result<void>> select_node(Engine& engine, std::string group,
                                                std::string node) {
  if (engine_is_remote(engine)) {
    control::Command command = control::command::Select{std::move(group), std::move(node)};
    co_return co_await ask_done(engine, std::move(command));
  }
  if (protection_set(engine.settings))
    co_return core::fail("Claude 保护已锁定当前节点，请先关闭保护再切换节点");
  co_return co_await core::controller::select_proxy(engine.controller, std::move(group),
                                                    std::move(node));
}

}  // namespace vantrell::runtime
