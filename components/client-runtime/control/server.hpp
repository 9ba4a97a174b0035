#pragma once

// The control server: it listens on 127.0.0.1 at a port the system picks,
// publishes control.json and answers each connection with exactly one reply
// to one request, running the command through the dispatcher it was given.
// The desktop program starts it with owner gui; a daemon background runs the
// same server with owner daemon.
//
// At most four connections are served at once; a fifth is closed at once.
// The whole request must arrive within the read limit (10 s); a request that
// is late, longer than 8 MiB, malformed or not authorised is answered with
// nothing and its connection closed. The six long-running commands (import,
// subscription-source, geo-update, update-install, update-prepare-terminal,
// update-selected) are raced against the client's going away: when it goes,
// the command is told to cancel, runs to its end, and gets no reply.
//
// Dropping the ControlServer stops accepting and aborts the tasks it keeps,
// then removes control.json if it still carries this server's token.
// Connections already being served finish and write their replies.
//
// Threads: everything runs on the engine's executor (any of its threads).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/control/protocol.hpp"
#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/control/messages.hpp"
#include "client-runtime/engine/shared_engine.hpp"
#include "client-runtime/engine/task.hpp"

namespace vantrell::runtime {

inline constexpr std::size_t kMaxControlConnections = 4;
inline constexpr std::size_t kTrimThreshold = 131072;

// What the server does with a command. `cancel` is given to the long-running
// commands: it turns true when the client has left.
class ControlDispatcher {
 public:
  virtual ~ControlDispatcher() = default;
  virtual boost::asio::awaitable<core::Result<DispatchResult>> dispatch(
      core::control::Command command, EngineHandle engine, core::control::Owner owner,
      std::optional<core::WatchedFlagReceiver> cancel) = 0;
};

struct ControlServerOptions {
  // The whole request must arrive within this time.
  std::chrono::steady_clock::duration read_limit = std::chrono::seconds(10);
  // A daemon returns free heap memory to the system this long after its last
  // large reply, once no connection is being served.
  std::chrono::steady_clock::duration trim_delay = std::chrono::seconds(3);
  // Returns free heap memory to the system (the C library's heap trim).
  std::function<void()> trim_heap;
};

class ControlServer {
 public:
  struct State;

  ControlServer(std::shared_ptr<State> state, core::control::Endpoint endpoint,
                std::filesystem::path endpoint_path);
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;
  ~ControlServer();

  const core::control::Endpoint& endpoint() const { return endpoint_; }
  const std::filesystem::path& endpoint_path() const { return endpoint_path_; }
  // Turns true after a reply that asked this background to end ("shutdown":
  // true); what happens then is the host's business.
  core::WatchedFlagReceiver shutdown_requested() const;
  // Keeps a task beside the server (the subscription scheduler, the network
  // recovery monitor); it is aborted when the server goes.
  void keep_task(TaskHandle task);

 private:
  std::shared_ptr<State> state_;
  core::control::Endpoint endpoint_;
  std::filesystem::path endpoint_path_;
  std::vector<TaskHandle> tasks_;
};

// Binds 127.0.0.1 with a port of the system's choice, writes control.json
// with a fresh token, this process's id and `owner`, then starts accepting.
// A bind or write failure is returned and nothing listens.
core::Result<std::unique_ptr<ControlServer>> start_control_server(
    EngineHandle engine, const std::filesystem::path& data_dir, core::control::Owner owner,
    std::shared_ptr<ControlDispatcher> dispatcher, ControlServerOptions options = {});

// The C library's heap trim with no padding.
void trim_heap();

}  // namespace vantrell::runtime
