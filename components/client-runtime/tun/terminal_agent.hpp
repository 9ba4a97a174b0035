#pragma once

// polkit's text agent for a TUN authorisation asked from a terminal: started
// for exactly this process (its id and start time), awaited until it has
// registered, so that pkexec never runs without an agent, and stopped
// afterwards. Blocking; runs on the thread of the authorisation request.

#include <memory>
#include <optional>
#include <string_view>

#include <boost/asio/io_context.hpp>

#include "client-core/error/error.hpp"
#include "client-runtime/process/child_process.hpp"
#include "client-runtime/tun/tun_host.hpp"

namespace vantrell::runtime {

struct TerminalAgent {
  // The agent's own loop (nothing runs on it): the child process is
  // registered there and must not outlive it.
  std::unique_ptr<boost::asio::io_context> loop;
  ChildProcess process;
};

// The start time (field 22) of a /proc/<pid>/stat text, found after the last
// ") " so that a process name holding ") " does not shift the fields.
core::Result<unsigned long long> process_start_time(std::string_view stat);

// No agent when standard input is not a terminal; else the registered agent.
core::Result<std::optional<TerminalAgent>> start_terminal_agent(const TunHost& host = {});

// SIGTERM, up to 1 s for it to end (polled every 10 ms), then SIGKILL.
// Never fails.
void stop_terminal_agent(TerminalAgent& agent);

}  // namespace vantrell::runtime
