#pragma once

// The desktop program's own backend: the engine, opened on the blocking pool
// so that the host loop never waits for it, shared behind its asynchronous
// lock, and, when the engine is local, the local control listener on
// 127.0.0.1 with its endpoint `control.json` (owner "gui"), so that control
// clients can reach this backend. The outcome reaches the host loop as
// "core_ready".

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/open.hpp"
#include "desktop/application/control_listener.hpp"
#include "desktop/application/events.hpp"

namespace vantrell::desktop {

struct BackendOptions {
  core::BlockingPool* pool = nullptr;
  // The host's runtime: the engine's operations and the listener run there.
  boost::asio::any_io_executor executor;
  std::shared_ptr<ControlListener> control;
  // Finds and prepares the data directory. Blocking.
  std::function<core::Result<std::filesystem::path>()> open_data_dir;
  // The engine's options for a data directory.
  std::function<runtime::EngineOptions(const std::filesystem::path& data_dir)> engine_options;
};

// The data directory from the environment, the engine's resources beside the
// program, the platform defaults, and the control server on 127.0.0.1 with
// the commands a background answers before the full dispatcher exists
// (runtime::BasicDispatcher: "meta" and "record-failure").
BackendOptions default_backend_options(core::BlockingPool& pool,
                                       const boost::asio::any_io_executor& executor);

// Opens the data directory and the engine on the blocking pool, shares the
// engine and starts the control listener. On failure the engine is released
// and nothing is left running.
boost::asio::awaitable<core::Result<SharedEngine>> start_backend(BackendOptions options);

// Under the engine's lock: nothing for a remote engine or when a listener
// runs already; otherwise bind 127.0.0.1 port 0, publish the endpoint
// {protocol 3, the bound port, this process, owner, a new token} and start
// serving, keeping the listener in the engine's control-server slot.
boost::asio::awaitable<core::Result<void>> start_control_server(
    SharedEngine engine, core::control::Owner owner, std::shared_ptr<ControlListener> control,
    core::BlockingPool* pool);

// Yields "core_ready" with the engine, or with "初始化失败：" followed by the
// error's whole chain.
Task backend_start_task(BackendOptions options);

}  // namespace vantrell::desktop
