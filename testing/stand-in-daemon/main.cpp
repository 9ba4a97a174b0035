// vantrell-stand-in-daemon: the command-line companion's background service
// as the desktop program meets it (see README.md).
//
//   vantrell-stand-in-daemon --data-dir DIR --resources DIR

#include <csignal>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-runtime/control/server.hpp"
#include "client-runtime/engine/core_stop.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/open.hpp"
#include "dispatcher.hpp"

namespace {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using namespace vantrell;

struct Daemon {
  runtime::SharedEngine engine;
  std::unique_ptr<runtime::ControlServer> server;
};

asio::awaitable<void> wait_signal(asio::signal_set& signals) {
  co_await signals.async_wait(asio::as_tuple(asio::use_awaitable));
}

// Runs until a client asks the daemon to end or a signal arrives; then the
// core goes, control.json is withdrawn and the loop ends.
asio::awaitable<void> serve_until_stopped(Daemon& daemon, asio::signal_set& signals,
                                          asio::io_context& io) {
  std::optional<core::WatchedFlagReceiver> shutdown = daemon.server->shutdown_requested();
  co_await (core::wait_watched_flag(std::move(shutdown)) || wait_signal(signals));
  {
    runtime::EngineGuard guard = co_await runtime::lock_engine(daemon.engine);
    if (runtime::core_running(guard.engine())) co_await runtime::stop_engine(guard.engine());
  }
  daemon.server.reset();
  io.stop();
}

int usage() {
  std::cerr << "usage: vantrell-stand-in-daemon --data-dir DIR --resources DIR\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  std::string resources;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--data-dir" && i + 1 < argc) {
      data_dir = argv[++i];
    } else if (arg == "--resources" && i + 1 < argc) {
      resources = argv[++i];
    } else {
      return usage();
    }
  }
  if (data_dir.empty() || resources.empty()) return usage();

  asio::io_context io;
  asio::signal_set signals(io, SIGTERM, SIGINT);
  core::BlockingPool pool(2);

  runtime::EngineOptions options;
  options.data_dir = data_dir;
  options.resources_dir = resources;
  options.pool = &pool;
  options.executor = io.get_executor();
  options.program_args = std::vector<std::string>{"--background"};
  auto opened = runtime::open_engine(std::move(options));
  if (!opened) {
    std::cerr << "engine: " << opened.error().chain_text() << "\n";
    return 1;
  }
  if (runtime::engine_is_remote(**opened)) {
    std::cerr << "engine: another background already serves this data directory\n";
    return 1;
  }

  Daemon daemon;
  daemon.engine = runtime::make_shared_engine(std::move(*opened));
  auto server = runtime::start_control_server(daemon.engine, data_dir, core::control::Owner::daemon,
                                              std::make_shared<testing::DaemonDispatcher>());
  if (!server) {
    std::cerr << "control server: " << server.error().chain_text() << "\n";
    return 1;
  }
  daemon.server = std::move(*server);
  std::cout << fmt::format("ready {}\n", daemon.server->endpoint().port) << std::flush;

  asio::co_spawn(io, serve_until_stopped(daemon, signals, io), asio::detached);
  io.run();
  daemon.engine.reset();
  return 0;
}
