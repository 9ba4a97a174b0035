#pragma once

// The backend's status as a reply carries it: the parts of the status
// snapshot of the control protocol that the application controller reads,
// and how the controller trims it to the page shown. The full snapshot
// record belongs to the control protocol; this is the view the host keeps.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "client-core/codec/json_value.hpp"
#include "desktop/application/requests.hpp"

namespace vantrell::desktop {

struct ProxyGroupStatus {
  // "Selector", "URLTest", "Fallback", ...
  std::string type{};
  std::vector<std::string> members{};
  std::optional<std::string> selected{};

  friend bool operator==(const ProxyGroupStatus&, const ProxyGroupStatus&) = default;
};

struct ConnectionStatus {
  std::string id{};
  // When and how the connection began, as the core reports it; a different
  // start means a different connection under a reused id.
  std::string start{};
  std::uint64_t upload = 0;
  std::uint64_t download = 0;
  std::optional<std::uint64_t> upload_rate{};
  std::optional<std::uint64_t> download_rate{};

  // What the connections table and its details show, as the core reports it.
  std::string host{};
  std::string sniff_host{};
  std::string destination_ip{};
  // The core sends the port as text.
  std::string destination_port{};
  // "tcp", "udp" or another network name.
  std::string network{};
  std::string process{};
  // The proxy chain as received: the final node first.
  std::vector<std::string> chains{};
  std::string rule{};
  std::string rule_payload{};

  friend bool operator==(const ConnectionStatus&, const ConnectionStatus&) = default;
};

// One proxy of the core (a group or a plain node) as the proxies page shows
// its cell: its type and its last delay. A measured delay of 0 means the test
// timed out or failed; none means it was never measured.
struct ProxyRecord {
  std::string type{};
  std::optional<std::uint32_t> delay_ms{};

  friend bool operator==(const ProxyRecord&, const ProxyRecord&) = default;
};

// The live guard of Claude protection: what it blocked, how many, its state.
struct GuardRecords {
  std::vector<core::JsonValue> records{};
  std::uint64_t count = 0;
  std::uint8_t state = 0;

  friend bool operator==(const GuardRecords&, const GuardRecords&) = default;
};

struct ProtectionStatus {
  std::string text{};
  std::uint8_t state = 0;

  friend bool operator==(const ProtectionStatus&, const ProtectionStatus&) = default;
};

// The core's last failure: a message and when it happened.
struct FailureRecord {
  std::string message{};
  std::string time{};

  friend bool operator==(const FailureRecord&, const FailureRecord&) = default;
};

struct StatusSnapshot {
  bool running = false;
  // "rule", "global" or "direct".
  std::string mode{};
  bool tun = false;
  bool system_proxy = false;
  std::map<std::string, ProxyGroupStatus, std::less<>> groups{};
  std::optional<std::string> active_group{};
  std::vector<ConnectionStatus> connections{};
  // When the connections were sampled, in milliseconds since the epoch.
  std::optional<std::int64_t> sample_time_ms{};
  std::vector<std::string> rules{};
  std::vector<std::string> logs{};
  std::optional<GuardRecords> guard{};
  ProtectionStatus protection{};
  std::optional<FailureRecord> failure{};

  // What the window's header and the proxies page show besides.
  // The node the core currently routes through.
  std::optional<std::string> active_node{};
  // Every proxy by name, groups and plain nodes alike (kept with `groups`).
  std::map<std::string, ProxyRecord, std::less<>> proxies{};
  std::uint64_t connection_count = 0;
  std::uint64_t upload_rate = 0;
  std::uint64_t download_rate = 0;
  // Byte totals of all connections.
  std::uint64_t upload_total = 0;
  std::uint64_t download_total = 0;

  friend bool operator==(const StatusSnapshot&, const StatusSnapshot&) = default;
};

// Keeps only the parts the scope's page shows: guard records (Claude), groups
// (Proxies), the rule list (Rules), the connections (Connections; the first
// 4 for Home) and the logs (Logs). Emptying the connections also forgets the
// sample time.
void trim_status(StatusSnapshot& status, Scope scope);

// Sets the upload and download rate of every connection in `current` from the
// byte counters of the same connection (same id and start) in `previous` over
// `elapsed_ms`. A connection without an earlier sample, with another start or
// with a smaller count gets no rate; nothing happens when the elapsed time is
// not positive. Rates saturate at the largest unsigned 64-bit value.
void connection_rates(std::vector<ConnectionStatus>& current,
                      const std::vector<ConnectionStatus>& previous, std::int64_t elapsed_ms);

}  // namespace vantrell::desktop
