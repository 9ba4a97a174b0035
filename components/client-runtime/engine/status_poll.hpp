#pragma once

// The status poll: what the running core does now, for the page of the UI
// that is on screen. A poll fetches from the core's controller only what its
// scope shows (the connection list, the largest reply, is kept whole only
// for the connections page), computes the traffic rates from the byte
// totals of the previous connections read, and notices a core that ended on
// its own: it cleans up after it, restores the system proxy and says so in
// the client log, once.
//
// The poll runs with the engine to itself.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/claude/protection_status.hpp"
#include "client-core/codec/json.hpp"
#include "client-core/controller/connections.hpp"
#include "client-core/controller/replies.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/poll_state.hpp"

namespace vantrell::runtime {

struct Engine;

// Which page the snapshot is for; the wire names are "Home", "Proxies", ...
enum class Scope : std::uint8_t { home, proxies, connections, rules, logs, claude, other };

struct Snapshot {
  std::string version;  // recorded at the core's start; empty while none runs
  std::string mode;     // "rule" when the core reports none
  std::optional<std::string> active_node;
  std::optional<std::vector<std::string>> active_route;  // header only
  std::optional<std::string> active_group;               // Proxies only
  bool tun = false;
  bool system_proxy = false;
  core::controller::ProxyMap proxies;  // Proxies only
  // Home: the first four and the totals; Connections: all; other scopes
  // while the tray shows the speed: the totals only.
  core::controller::ConnectionsDocument connections;
  std::uint64_t connection_count = 0;
  std::vector<core::controller::Rule> rules;  // Rules only
  std::uint64_t upload_rate = 0;              // bytes per second
  std::uint64_t download_rate = 0;
  std::vector<std::string> logs;  // Logs only, oldest first
  bool running = false;
  std::optional<GuardReport> claude_guard;  // Claude only
  core::Status protection_status;
  std::optional<SubscriptionFailure> subscription_failure;
  // When the connections were read (Home and Connections); not serialised.
  std::optional<std::chrono::steady_clock::time_point> sampled_at;
};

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

namespace vantrell::core::codec {

template <>
struct EnumDescription<runtime::Scope> {
  static constexpr std::string_view name = "Scope";
  static constexpr std::array<std::string_view, 7> spellings{
      "Home", "Proxies", "Connections", "Rules", "Logs", "Claude", "Other"};
};

template <>
struct RecordDescription<runtime::Snapshot> {
  using S = runtime::Snapshot;
  static bool no_route(const std::optional<std::vector<std::string>>& route) { return !route; }
  static constexpr std::string_view name = "Snapshot";
  static constexpr auto fields = std::make_tuple(
      field<&S::version>("version"), field<&S::mode>("mode"), field<&S::active_node>("active_node"),
      field<&S::active_route>("active_route").omit_when(no_route),
      field<&S::active_group>("active_group"), field<&S::tun>("tun"),
      field<&S::system_proxy>("system_proxy"),
      field<&S::proxies, MapKind<RecordKind<core::controller::Proxy>, core::controller::ProxyMap>>(
          "proxies"),
      field<&S::connections>("connections"), field<&S::connection_count>("connection_count"),
      field<&S::rules>("rules"), field<&S::upload_rate>("upload_rate"),
      field<&S::download_rate>("download_rate"), field<&S::logs>("logs"),
      field<&S::running>("running"), field<&S::claude_guard>("claude_guard"),
      field<&S::protection_status>("protection_status"),
      field<&S::subscription_failure>("subscription_failure"));
};

}  // namespace vantrell::core::codec
