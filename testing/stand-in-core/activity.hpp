#pragma once

// What the stand-in core does on its own while it runs, as tests switch it
// on: probes that answer late or never, connections that come and go with
// growing byte totals, the traffic stream, and an exit while running.

#include <chrono>
#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "faults.hpp"
#include "state.hpp"

namespace stand_in {

// How long a probe of `name` waits before it answers: its own wait, else a
// wait within the probe_wait_ms range that is fixed for the name.
std::chrono::milliseconds probe_wait(const Faults& faults, const std::string& name);

// The bytes moved at `rate` bytes per second in `span`.
std::uint64_t churn_bytes(std::uint64_t rate, std::chrono::milliseconds span);

// The synthetic connections of `churn` alive `elapsed` after the core
// started, appended to `list`, and the bytes all of them (alive or gone) have
// moved by then, added to the totals.
void add_churn(const ChurnFault& churn, std::chrono::milliseconds elapsed, Json& list,
               std::uint64_t& upload_total, std::uint64_t& download_total);

// The head of an endless chunked JSON reply; whether it was written.
boost::asio::awaitable<bool> write_stream_head(boost::beast::tcp_stream& stream);

// Waits until the client closes the connection (or sends anything more).
boost::asio::awaitable<void> wait_for_close(boost::beast::tcp_stream& stream);

// GET traffic: a chunked stream of {"up": B, "down": B}, the bytes per
// second since the previous line, one line per traffic interval.
boost::asio::awaitable<void> stream_traffic(boost::beast::tcp_stream& stream, CoreState* state);

// Ends the process within a moment of the exit_while_running switch.
boost::asio::awaitable<void> watch_for_exit(CoreState* state);

}  // namespace stand_in
