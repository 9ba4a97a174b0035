#pragma once

// The commands a background answers before the full command dispatcher is
// in place: "meta" (the backend's Meta as an in-memory value, so every
// object lists its keys in byte order) and "record-failure" (the message as
// a failure line of the client log; answers null). Every other command fails
// with "后台暂不支持命令 " followed by its tag. Each runs under the engine lock.

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "client-core/control/protocol.hpp"
#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/control/server.hpp"

namespace vantrell::runtime {

boost::asio::awaitable<core::Result<DispatchResult>> dispatch_basic_command(
    core::control::Command command, SharedEngine engine, core::control::Owner owner);

class BasicDispatcher : public ControlDispatcher {
 public:
  boost::asio::awaitable<core::Result<DispatchResult>> dispatch(
      core::control::Command command, SharedEngine engine, core::control::Owner owner,
      std::optional<core::WatchedFlagReceiver> cancel) override;
};

// The meta command's result: the Meta of the engine as a JSON value.
core::Result<DispatchResult> meta_result(const Engine& engine, core::control::Owner owner);

}  // namespace vantrell::runtime
