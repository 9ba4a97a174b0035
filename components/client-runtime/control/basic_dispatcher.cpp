#include "client-runtime/control/basic_dispatcher.hpp"

#include <fmt/format.h>

#include "client-runtime/control/meta_reply.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace control = core::control;

core::Result<DispatchResult> meta_result(const Engine& engine, control::Owner owner) {
  auto meta = meta_reply(engine, owner);
  if (!meta) return std::unexpected(std::move(meta.error()));
  auto value = core::to_json_value(*meta);
  if (!value) return core::fail(value.error().text());
  return DispatchResult(std::move(*value));
}

asio::awaitable<core::Result<DispatchResult>> dispatch_basic_command(control::Command command,
                                                                     SharedEngine engine,
                                                                     control::Owner owner) {
  EngineGuard guard = co_await lock_engine(std::move(engine));
  const Engine& held = guard.engine();
  if (std::holds_alternative<control::command::Meta>(command)) co_return meta_result(held, owner);
  if (auto* failure = std::get_if<control::command::RecordFailure>(&command)) {
    engine_log(held, failure->message);
    co_return DispatchResult(core::JsonValue());
  }
  co_return core::fail(fmt::format("后台暂不支持命令 {}", control::command_tag(command)));
}

asio::awaitable<core::Result<DispatchResult>> BasicDispatcher::dispatch(
    control::Command command, SharedEngine engine, control::Owner owner,
    std::optional<core::WatchedFlagReceiver>) {
  co_return co_await dispatch_basic_command(std::move(command), std::move(engine), owner);
}

}  // namespace vantrell::runtime
