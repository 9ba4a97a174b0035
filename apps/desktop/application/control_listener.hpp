#pragma once

// The local control listener as the backend start uses it. The control
// protocol (its server, endpoint record and client) lives in client-runtime;
// `ControlListener` is the narrow seam the backend start needs of it: bind a
// listener on 127.0.0.1 with a port the system chooses, publish the
// endpoint, and serve connections. The running server's record
// (runtime::ControlServer) goes into the engine's control-server slot;
// dropping it stops the listener and withdraws control.json while the file
// still carries its token.

#include <cstdint>
#include <filesystem>
#include <memory>

#include <boost/asio/any_io_executor.hpp>

#include "client-core/control/protocol.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/control/server.hpp"
#include "client-runtime/engine/shared_engine.hpp"

namespace vantrell::desktop {

// A listener bound on 127.0.0.1 that does not serve yet.
class BoundControlListener {
 public:
  virtual ~BoundControlListener() = default;
  // The port the system chose (never 0).
  virtual std::uint16_t port() const = 0;
  // Starts the accept loop with the listener, `endpoint` (its token checks
  // each request) and a weak reference to `engine`; peers that are not
  // loopback addresses are closed at once.
  virtual std::unique_ptr<runtime::ControlServer> serve(core::control::Endpoint endpoint,
                                                        std::filesystem::path endpoint_path,
                                                        const runtime::SharedEngine& engine) = 0;
};

class ControlListener {
 public:
  virtual ~ControlListener() = default;
  // Binds 127.0.0.1 port 0. Failure: the system's error.
  virtual core::Result<std::unique_ptr<BoundControlListener>> bind() = 0;
  // Writes `endpoint` to control.json of `data_dir` (mode 0600) atomically.
  // Blocking.
  virtual core::Result<void> write_endpoint(const std::filesystem::path& data_dir,
                                            const core::control::Endpoint& endpoint) = 0;
};

// The listener of this build: the control protocol's server
// (client-runtime/control/server.hpp) on `executor`, answering each command
// through `dispatcher`.
std::shared_ptr<ControlListener> local_control_listener(
    const boost::asio::any_io_executor& executor,
    std::shared_ptr<runtime::ControlDispatcher> dispatcher);

}  // namespace vantrell::desktop
