#include "client-runtime/engine/recovery.hpp"

#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include "client-core/controller/measurement.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/operation_guard.hpp"
#include "client-runtime/engine/remote.hpp"
#include "client-runtime/engine/shared_engine.hpp"
#include "client-runtime/engine/time_limit.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using Notice = std::optional<std::string>;

namespace {

// What must still hold when the confirmation ends.
struct Situation {
  std::optional<std::uint32_t> core_pid;
  std::uint64_t revision = 0;
  core::JsonValue settings;
};

core::Result<core::JsonValue> settings_value(const core::Settings& settings) {
  auto value = core::to_json_value(settings);
  if (!value) return core::fail(value.error().text());
  return std::move(*value);
}

bool unchanged(const Engine& engine, const Situation& noted) {
  if (!core_running(engine) || protection_set(engine.settings)) return false;
  if (core_pid(engine) != noted.core_pid || engine_revision(engine) != noted.revision) return false;
  core::Result<core::JsonValue> now = settings_value(engine.settings);
  return now && *now == noted.settings;
}

// A remote engine's recovery is the background's: its answer, null or the
// notice.
asio::awaitable<core::Result<Notice>> recover_on_background(const SharedEngine& shared) {
  auto answer = co_await forward_unlocked(
      shared, core::control::Command(core::control::command::RecoverUnreachable{}));
  if (!answer) co_return std::unexpected(std::move(answer.error()));
  if (!*answer) co_return Notice();
  auto notice = core::decode_json<Notice>((*answer)->text);
  if (!notice) co_return core::fail(notice.error().text());
  co_return std::move(*notice);
}

}  // namespace

asio::awaitable<core::Result<Notice>> recover_unreachable(
    const SharedEngine& shared, std::optional<core::WatchedFlagReceiver> request,
    std::chrono::milliseconds limit) {
  using namespace asio::experimental::awaitable_operators;
  std::optional<EngineGuard> lock(co_await lock_engine(shared));
  Engine& engine = lock->engine();
  if (engine_is_remote(engine)) {
    lock.reset();
    co_return co_await recover_on_background(shared);
  }
  if (!core_running(engine) || protection_set(engine.settings) ||
      engine.settings.proxy_mode == core::ProxyMode::off)
    co_return Notice();
  core::Result<OperationGuard> guard =
      begin_operation(engine.recovery_slot, "正在确认全部节点状态");
  if (!guard) co_return std::unexpected(std::move(guard.error()));
  core::controller::ControllerClient client = engine.controller;
  core::Result<core::JsonValue> settings = settings_value(engine.settings);
  if (!settings) co_return std::unexpected(std::move(settings.error()));
  Situation noted{core_pid(engine), engine_revision(engine), std::move(*settings)};
  lock.reset();

  auto confirmation = core::controller::confirm_nodes_unreachable(client);
  auto expiry = sleep_for(limit);
  auto stopped = guard->wait_stopped();
  auto gone = core::wait_watched_flag(request);
  auto raced = co_await (std::move(confirmation) || std::move(expiry) || std::move(stopped) ||
                         std::move(gone));
  switch (raced.index()) {
    case 0:
      break;
    case 1:
      co_return core::fail("全部节点复测超时，已保留网络设置");
    case 2:
      co_return core::fail(kOperationStopped);
    default:
      co_return core::fail(kRequestGone);
  }
  core::Result<bool> confirmed = std::move(std::get<0>(raced));
  if (!confirmed) co_return std::unexpected(std::move(confirmed.error()));
  if (!*confirmed) co_return Notice();

  lock.emplace(co_await lock_engine(shared));
  if (auto cancelled = update_cancel_error(*guard, request)) co_return core::fail(*cancelled);
  if (!unchanged(engine, noted)) co_return Notice();
  std::string notice =
      engine.settings.proxy_mode == core::ProxyMode::tun
          ? "全部节点不可达，TUN 仍开启。请更换节点；更新失败后会自动尝试直连。"
          : "全部节点不可达，系统代理仍开启。请更换节点；更新失败后会自动尝试直连。";
  client_line(engine, "全部节点经两个独立目标复测仍不可达；" + notice);
  co_return notice;
}

}  // namespace vantrell::runtime
