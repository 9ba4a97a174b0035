// vantrell-stand-in-core: a small program that behaves, from the desktop
// client's side, like the Mihomo core: the same command lines, the controller
// endpoints the client uses, and proxy ports that reach loopback addresses
// only. Tests and demo runs use it where the real core is not installed.
//
//   vantrell-stand-in-core -d DIR -f FILE       run
//   vantrell-stand-in-core -t -d DIR -f FILE    validate FILE (exit 0 accepts)

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include "activity.hpp"
#include "config.hpp"
#include "server.hpp"

namespace {

struct Options {
  bool test = false;
  std::string home;
  std::string file;
};

int usage() {
  std::cerr << "usage: vantrell-stand-in-core [-t] -d DIR -f FILE\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "-t") {
      options.test = true;
    } else if ((arg == "-d" || arg == "-f") && i + 1 < argc) {
      (arg == "-d" ? options.home : options.file) = argv[++i];
    } else {
      return usage();
    }
  }
  if (options.file.empty()) return usage();
  if (options.home.empty())
    options.home = std::filesystem::path(options.file).parent_path().string();

  stand_in::FaultSource fault_source(options.file, options.home);
  const stand_in::Faults& faults = fault_source.current();

  if (options.test) {
    if (faults.validation_exit_code) {
      std::cout << faults.validation_stdout << std::flush;
      std::cerr << faults.validation_stderr << std::flush;
      return *faults.validation_exit_code;
    }
  } else {
    if (faults.exit_signal) {
      std::signal(*faults.exit_signal, SIG_DFL);
      std::raise(*faults.exit_signal);
    }
    if (faults.exit_code) return *faults.exit_code;
  }

  auto text = stand_in::read_whole_file(options.file);
  if (!text) {
    std::cout << fmt::format(
        "configuration file {} test failed: open {}: no such file or directory\n", options.file,
        options.file);
    return 1;
  }
  auto loaded = stand_in::load_config(*text, options.home);
  if (auto* error = std::get_if<stand_in::ConfigError>(&loaded)) {
    std::cout << fmt::format("configuration file {} test failed: {}\n", options.file,
                             error->message);
    return 1;
  }
  if (options.test) {
    std::cout << fmt::format("configuration file {} test is successful\n", options.file);
    return 0;
  }

  std::signal(SIGPIPE, SIG_IGN);
  if (faults.start_delay.count() > 0) std::this_thread::sleep_for(faults.start_delay);

  boost::asio::io_context io;
  stand_in::CoreState state(io.get_executor(), std::move(std::get<stand_in::RuntimeConfig>(loaded)),
                            options.file, options.home);
  std::cout << "INFO Start initial configuration in progress" << std::endl;

  const stand_in::RuntimeConfig& config = state.config();
  if (config.has_controller) {
    boost::system::error_code ec;
    boost::asio::ip::tcp::endpoint endpoint(
        boost::asio::ip::make_address(config.controller_host, ec), config.controller_port);
    boost::asio::ip::tcp::acceptor acceptor(io);
    if (!ec) acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(boost::asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
      std::cout << fmt::format("FATA External controller listen error: listen tcp {}:{}: {}\n",
                               config.controller_host, config.controller_port, ec.message());
      return 1;
    }
    std::cout << fmt::format("INFO RESTful API listening at: {}",
                             endpoint.address().to_string() + ":" + std::to_string(endpoint.port()))
              << std::endl;
    boost::asio::co_spawn(io, stand_in::serve_controller(std::move(acceptor), &state),
                          boost::asio::detached);
  }

  stand_in::ProxyPorts ports(io.get_executor(), &state);
  if (auto error = ports.open()) {
    std::cout << "FATA " << *error << std::endl;
    return 1;
  }
  state.reopen_ports = [&ports] { return ports.open(); };
  if (config.mixed_port != 0) {
    std::cout << fmt::format("INFO Mixed(http+socks) proxy listening at: 127.0.0.1:{}",
                             config.mixed_port)
              << std::endl;
  }
  state.logs().publish("info", "Start initial configuration in progress");
  boost::asio::co_spawn(io, stand_in::watch_for_exit(&state), boost::asio::detached);

  // Asked to stop, the core ends at once, like a process that is killed
  // politely: open connections simply go away with it.
  boost::asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([](const boost::system::error_code&, int) {
    std::fflush(nullptr);
    std::_Exit(0);
  });
  io.run();
  return 0;
}
