#pragma once

// The status poll: what the running core does now, for the page of the UI
// that is on screen. A poll fetches from the core's controller only what its
// scope shows (the connection list, the largest reply, is kept whole only
// for the connections page), computes the traffic rates from the byte
// totals of the previous connections read, and notices a core that ended on
// its own: it cleans up after it, restores the system proxy and says so in
// the client log, once.
//
// The poll runs with the engine to itself. On a remote engine it asks the
// background for its snapshot (poll_remote_status).

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/control/status.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/poll_state.hpp"

namespace vantrell::runtime {

struct Engine;

// The poll fills the control protocol's status record for one page.
using core::control::Scope;
using core::control::Snapshot;

struct TrafficRates {
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  friend bool operator==(const TrafficRates&, const TrafficRates&) = default;
};

// Bytes per second between two samples: a total that fell counts as no
// traffic, the time between them is at least a millisecond, and the rates
// are cut toward zero. No previous sample: zero rates.
TrafficRates traffic_rates(const std::optional<TrafficSample>& previous,
                           const TrafficSample& current);

// The header's route query gets this long before the poll goes on without
// it.
inline constexpr std::chrono::milliseconds kActiveRouteLimit{900};

boost::asio::awaitable<core::Result<Snapshot>> poll_core_status(Engine& engine, Scope scope,
                                                                bool header);

// poll_core_status without the header.
boost::asio::awaitable<core::Result<Snapshot>> status_snapshot(Engine& engine, Scope scope);

}  // namespace vantrell::runtime
