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
// The server is built in three steps, which a host may take one by one:
// bind_control_listener (127.0.0.1, a port of the system's choice),
// write_endpoint (control.json, endpoint.hpp; blocking) and
// serve_control_listener (the accept loop). start_control_server takes all
// three at once.
//
// The accept loop and the connections keep only a weak reference to the
// engine, and share the sending side of the shutdown signal; the
// ControlServer record holds a receiving side, which also sees the signal
// close once the loop and every connection have ended. Dropping the record
// stops accepting and aborts the tasks it keeps, then removes control.json
// if it still carries this server's token. Connections already being served
// finish and write their replies.
//
// Threads: everything runs on the engine's executor (any of its threads).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "client-core/control/protocol.hpp"
#include "client-core/download/cancel.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/control/messages.hpp"
#include "client-runtime/control/network_monitor.hpp"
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
      core::control::Command command, SharedEngine engine, core::control::Owner owner,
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
  // The network recovery monitor started beside the accept loop.
  NetworkMonitorOptions network_monitor;
};

// The record of a running server, kept by its host (the desktop program in
// its engine's control-server slot).
class ControlServer {
 public:
  // `shutdown`: a receiving side of the server's shutdown signal.
  ControlServer(core::control::Endpoint endpoint, std::filesystem::path endpoint_path,
                core::WatchedFlagReceiver shutdown);
  ControlServer(const ControlServer&) = delete;
  ControlServer& operator=(const ControlServer&) = delete;
  ~ControlServer();

  const core::control::Endpoint& endpoint() const { return endpoint_; }
  const std::filesystem::path& endpoint_path() const { return endpoint_path_; }
  // Turns true after a reply that asked this background to end ("shutdown":
  // true); what happens then is the host's business. A wait on it also ends
  // once the accept loop and every connection are gone.
  core::WatchedFlagReceiver shutdown_requested() const { return shutdown_; }
  // Keeps a task beside the server (the accept loop, the subscription
  // scheduler, the network recovery monitor); it is aborted when the server
  // goes.
  void keep_task(TaskHandle task);

 private:
  core::control::Endpoint endpoint_;
  std::filesystem::path endpoint_path_;
  core::WatchedFlagReceiver shutdown_;
  std::vector<TaskHandle> tasks_;
};

// A listener on 127.0.0.1 with a port of the system's choice, accepting
// nothing yet. Failure: the system's error.
struct BoundControlSocket {
  boost::asio::ip::tcp::acceptor acceptor;
  std::uint16_t port = 0;
};
core::Result<BoundControlSocket> bind_control_listener(
    const boost::asio::any_io_executor& executor);

// Starts the accept loop on `listener` for the published `endpoint` (its
// token checks the requests, its owner is the server's) and `engine`, of
// which the loop keeps a weak reference only. The record it returns goes
// with the caller.
std::unique_ptr<ControlServer> serve_control_listener(boost::asio::ip::tcp::acceptor listener,
                                                      core::control::Endpoint endpoint,
                                                      std::filesystem::path endpoint_path,
                                                      const SharedEngine& engine,
                                                      std::shared_ptr<ControlDispatcher> dispatcher,
                                                      ControlServerOptions options = {});

// Binds 127.0.0.1 with a port of the system's choice, writes control.json
// with a fresh token, this process's id and `owner`, then starts accepting.
// A bind or write failure is returned and nothing listens. Blocking (the
// endpoint is synced to disk): call it before the engine's loop runs or off
// that loop.
core::Result<std::unique_ptr<ControlServer>> start_control_server(
    const SharedEngine& engine, const std::filesystem::path& data_dir, core::control::Owner owner,
    std::shared_ptr<ControlDispatcher> dispatcher, ControlServerOptions options = {});

// The C library's heap trim with no padding.
void trim_heap();

}  // namespace vantrell::runtime
