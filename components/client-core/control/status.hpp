#pragma once

// The status records of the control protocol: the status `Snapshot` of the
// running core for one page (`Scope`), which the engine's status poll fills
// and which answers the command "snapshot" inside a `Poll`; the failed
// subscription update it carries (`UpdateFailure`); and the tray's node list
// (`Nodes`) that answers "tray-nodes". The Claude protection status it
// carries is `Status` (claude/protection_status), the guard's counters
// `GuardSnapshot` (claude/guard_snapshot).
//
// Members are written in declaration order; an unset optional member is
// written as null, except `active_route`, which is left out when unset.

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/claude/guard_snapshot.hpp"
#include "client-core/claude/protection_status.hpp"
#include "client-core/codec/json.hpp"
#include "client-core/controller/connections.hpp"
#include "client-core/controller/replies.hpp"

namespace vantrell::core::control {

// The page a status snapshot is filled for; the desktop numbers them 0 to 6.
enum class Scope : std::uint8_t { home, proxies, connections, rules, logs, claude, other };

// The failure of the last scheduled subscription update, which the status
// line shows until an import succeeds.
struct UpdateFailure {
  std::uint64_t revision = 0;
  std::string message;

  friend bool operator==(const UpdateFailure&, const UpdateFailure&) = default;
};

// JSON name "Snapshot".
struct Snapshot {
  std::string version;  // recorded at the core's start; empty while none runs
  std::string mode;     // "rule" when the core reports none
  std::optional<std::string> active_node;
  std::optional<std::vector<std::string>> active_route;  // header only
  std::optional<std::string> active_group;               // Proxies only
  bool tun = false;
  bool system_proxy = false;
  controller::ProxiesDocument proxies;  // Proxies only
  // Home: the first four and the totals; Connections: all; other scopes
  // while the tray shows the speed: the totals only.
  controller::ConnectionsDocument connections;
  std::uint64_t connection_count = 0;
  controller::RulesDocument rules;  // Rules only
  std::uint64_t upload_rate = 0;    // bytes per second
  std::uint64_t download_rate = 0;
  std::vector<std::string> logs;  // Logs only, oldest first
  bool running = false;
  std::optional<GuardSnapshot> claude_guard;  // Claude only
  Status protection_status;
  std::optional<UpdateFailure> subscription_failure;
  // When the connections were read (Home and Connections); not written, so
  // it is lost when the snapshot crosses the control protocol.
  std::optional<std::chrono::steady_clock::time_point> sampled_at;

  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The manually selectable group of the current route with its nodes.
struct Nodes {
  std::string group;
  std::string selected;
  std::vector<std::string> names;  // at most 200, in the core's order
  std::uint64_t total = 0;         // members of the group
  bool locked = false;             // node choice is locked by Claude protection

  friend bool operator==(const Nodes&, const Nodes&) = default;
};

}  // namespace vantrell::core::control

namespace vantrell::core::codec {

template <>
struct EnumDescription<control::Scope> {
  static constexpr std::string_view name = "Scope";
  static constexpr std::array<std::string_view, 7> spellings{
      "Home", "Proxies", "Connections", "Rules", "Logs", "Claude", "Other"};
};

template <>
struct RecordDescription<control::UpdateFailure> {
  static constexpr std::string_view name = "UpdateFailure";
  static constexpr auto fields =
      std::make_tuple(field<&control::UpdateFailure::revision>("revision"),
                      field<&control::UpdateFailure::message>("message"));
};

template <>
struct RecordDescription<control::Snapshot> {
  using S = control::Snapshot;
  static constexpr std::string_view name = "Snapshot";
  static constexpr auto fields = std::make_tuple(
      field<&S::version>("version"), field<&S::mode>("mode"), field<&S::active_node>("active_node"),
      field<&S::active_route>("active_route").defaulted().omit_when(is_unset),
      field<&S::active_group>("active_group"), field<&S::tun>("tun"),
      field<&S::system_proxy>("system_proxy"), field<&S::proxies>("proxies"),
      field<&S::connections>("connections"),
      field<&S::connection_count, CountKind>("connection_count"), field<&S::rules>("rules"),
      field<&S::upload_rate>("upload_rate"), field<&S::download_rate>("download_rate"),
      field<&S::logs>("logs"), field<&S::running>("running"),
      field<&S::claude_guard>("claude_guard"),
      field<&S::protection_status>("protection_status").defaulted(),
      field<&S::subscription_failure>("subscription_failure").defaulted());
};

template <>
struct RecordDescription<control::Nodes> {
  using N = control::Nodes;
  static constexpr std::string_view name = "Nodes";
  static constexpr auto fields = std::make_tuple(
      field<&N::group>("group"), field<&N::selected>("selected"), field<&N::names>("names"),
      field<&N::total, CountKind>("total"), field<&N::locked>("locked"));
};

}  // namespace vantrell::core::codec
