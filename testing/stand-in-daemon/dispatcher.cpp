#include "dispatcher.hpp"

#include <chrono>

#include "client-core/config/profile_index.hpp"
#include "client-core/config/settings_store.hpp"
#include "client-core/config/subscription_config.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/uuid.hpp"
#include "client-runtime/control/basic_dispatcher.hpp"
#include "client-runtime/control/meta_reply.hpp"
#include "client-runtime/engine/core_start.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/recovery.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/status_poll.hpp"
#include "client-runtime/engine/tray_nodes.hpp"

namespace vantrell::testing {

namespace asio = boost::asio;
namespace control = core::control;
namespace command = core::control::command;
using runtime::DispatchResult;
using runtime::Engine;

namespace {

core::Result<DispatchResult> done(core::Result<void> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  return DispatchResult(core::JsonValue());
}

asio::awaitable<core::Result<DispatchResult>> snapshot(Engine& engine, control::Owner owner,
                                                       const command::Snapshot& asked) {
  auto status = co_await runtime::poll_core_status(engine, asked.scope, asked.header);
  if (!status) co_return std::unexpected(std::move(status.error()));
  auto meta = runtime::meta_reply(engine, owner);
  if (!meta) co_return std::unexpected(std::move(meta.error()));
  co_return DispatchResult(control::Poll{std::move(*meta), std::move(*status)});
}

// A local file stored as a profile; addresses are not downloaded here.
core::Result<void> import_file(Engine& engine, const command::Import& import) {
  if (import.source.starts_with("http://") || import.source.starts_with("https://"))
    return core::fail("替身后台不下载订阅");
  auto text = core::read_file_up_to_10mib(import.source);
  if (!text) return std::unexpected(std::move(text.error()));
  if (auto parsed = core::parse_subscription_config(*text); !parsed)
    return std::unexpected(std::move(parsed.error()));

  std::vector<core::Profile> profiles = engine.profiles;
  core::Profile* target = nullptr;
  if (import.id) {
    for (core::Profile& profile : profiles)
      if (profile.id == *import.id) target = &profile;
    if (!target) return core::fail("订阅不存在");
  } else {
    profiles.push_back(core::Profile{core::new_uuid_v4().to_string(), import.name, import.source, 0,
                                     std::nullopt, false});
    target = &profiles.back();
  }
  target->name = import.name;
  target->source = import.source;
  target->updated =
      static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(
                                     std::chrono::system_clock::now().time_since_epoch())
                                     .count());
  auto path = core::profile_file_path(engine.data_dir, target->id);
  if (!path) return std::unexpected(std::move(path.error()));
  if (auto written = core::write_file_atomic(*path, *text); !written) return written;
  if (auto saved = core::save_profiles_index(engine.data_dir, profiles); !saved) return saved;
  engine.profiles = std::move(profiles);
  return {};
}

core::Result<void> activate(Engine& engine, const std::string& id) {
  bool known = false;
  for (const core::Profile& profile : engine.profiles)
    known = known || profile.id == id;
  if (!known) return core::fail("配置不存在");
  core::Settings settings = engine.settings;
  settings.active_profile = id;
  if (auto saved = core::save_settings(engine.data_dir, settings); !saved) return saved;
  engine.settings = std::move(settings);
  return {};
}

asio::awaitable<core::Result<DispatchResult>> stop_for_good(Engine& engine) {
  if (runtime::core_running(engine)) {
    if (auto stopped = co_await runtime::stop_engine(engine); !stopped)
      co_return std::unexpected(std::move(stopped.error()));
  }
  core::JsonValue::Object object;
  object.insert_or_assign("shutdown", core::JsonValue(true));
  co_return DispatchResult(core::JsonValue(std::move(object)));
}

asio::awaitable<core::Result<DispatchResult>> tray(Engine& engine) {
  auto nodes = co_await runtime::tray_nodes(engine);
  if (!nodes) co_return std::unexpected(std::move(nodes.error()));
  if (!*nodes) co_return DispatchResult(core::JsonValue());
  auto value = core::to_json_value(**nodes);
  if (!value) co_return core::fail(value.error().text());
  co_return DispatchResult(std::move(*value));
}

}  // namespace

asio::awaitable<core::Result<DispatchResult>> DaemonDispatcher::dispatch(
    control::Command cmd, runtime::SharedEngine handle, control::Owner owner,
    std::optional<core::WatchedFlagReceiver> cancel) {
  std::optional<runtime::EngineGuard> lock(co_await runtime::lock_engine(handle));
  Engine& engine = lock->engine();
  if (auto* asked = std::get_if<command::Snapshot>(&cmd))
    co_return co_await snapshot(engine, owner, *asked);
  if (std::holds_alternative<command::Start>(cmd)) {
    auto started = co_await runtime::start_engine(engine);
    runtime::bump_engine_revision(engine);
    co_return done(std::move(started));
  }
  if (std::holds_alternative<command::Stop>(cmd)) {
    auto stopped = co_await runtime::stop_engine(engine);
    runtime::bump_engine_revision(engine);
    co_return done(std::move(stopped));
  }
  if (auto* select = std::get_if<command::Select>(&cmd))
    co_return done(co_await runtime::select_node(engine, select->group, select->node));
  if (auto* import = std::get_if<command::Import>(&cmd)) {
    if (cancel && cancel->raised()) co_return core::fail("请求已断开，更新已取消");
    auto imported = import_file(engine, *import);
    if (imported) runtime::bump_engine_revision(engine);
    co_return done(std::move(imported));
  }
  if (auto* chosen = std::get_if<command::Activate>(&cmd)) {
    auto activated = activate(engine, chosen->id);
    if (activated) runtime::bump_engine_revision(engine);
    co_return done(std::move(activated));
  }
  if (std::holds_alternative<command::TrayNodes>(cmd)) co_return co_await tray(engine);
  if (std::holds_alternative<command::Shutdown>(cmd) || std::holds_alternative<command::Quit>(cmd))
    co_return co_await stop_for_good(engine);
  lock.reset();
  if (std::holds_alternative<command::RecoverUnreachable>(cmd)) {
    // Takes the engine lock itself.
    auto notice = co_await runtime::recover_unreachable(handle, std::nullopt);
    if (!notice) co_return std::unexpected(std::move(notice.error()));
    co_return DispatchResult(*notice ? core::JsonValue(**notice) : core::JsonValue());
  }
  co_return co_await runtime::dispatch_basic_command(std::move(cmd), std::move(handle), owner);
}

}  // namespace vantrell::testing
