#pragma once

// The named operations on the core's controller. Reads go with one retry on
// a fresh connection (`send_get`); writes, the provider list and the delay
// probes are sent once. Every reply must have a 2xx status except the delay
// probes', which the measurement code judges itself.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/codec/ip_address.hpp"
#include "client-core/codec/json_value.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/controller/replies.hpp"

namespace vantrell::core::controller {

// GET proxies/NAME.
Task<Result<Proxy>> get_proxy(ControllerClient client, std::string name);

// The provider that holds a node, with the node's record.
struct ProviderMatch {
  std::string provider;
  Node node;
  friend bool operator==(const ProviderMatch&, const ProviderMatch&) = default;
};

// The provider holding `node` (names compared byte for byte), none when no
// provider lists it; a name listed twice fails.
Result<std::optional<ProviderMatch>> find_provider(const Providers& providers,
                                                   std::string_view node);

// GET providers/proxies (sent once), then find_provider.
Task<Result<std::optional<ProviderMatch>>> get_providers(ControllerClient client, std::string node);

// PATCH configs with `value` as body: {"mode": MODE} or {"tun": {"enable": FLAG}}.
Task<Result<void>> patch_configs(ControllerClient client, JsonValue value);

// PUT configs?force=true with {"payload": text}.
Task<Result<void>> reload_config(ControllerClient client, std::string text);
// PUT configs?force=true or force=false with {"payload": text}.
Task<Result<void>> reload_config_with(ControllerClient client, std::string text, bool force);

// PUT proxies/GROUP with {"name": node}.
Task<Result<void>> select_proxy(ControllerClient client, std::string group, std::string node);

// DELETE proxies/GROUP: clears an automatic group's fixed choice.
Task<Result<void>> reset_automatic_group(ControllerClient client, std::string group);

// DELETE connections/ID.
Task<Result<void>> close_connection(ControllerClient client, std::string id);
// DELETE connections.
Task<Result<void>> close_all_connections(ControllerClient client);

// POST cache/dns/flush.
Task<Result<void>> flush_dns_cache(ControllerClient client);

// The names that a test of `group` measures: the group's own name for an
// automatic group (URLTest or Fallback with members), else its members in the
// core's order. A missing group or one without members fails.
Result<std::vector<std::string>> group_test_names(const ProxiesDocument& document,
                                                  std::string_view group);

// Delay in milliseconds by node or group name; 0 means tested and unreachable.
using DelayMap = std::map<std::string, std::uint32_t, std::less<>>;

// What a delay probe asks the core to fetch.
struct ProbeSpec {
  std::string address;
  std::string expected;  // the expected-status expression, possibly empty
};

inline constexpr std::uint32_t PROBE_TIMEOUT_MS = 5000;
inline constexpr std::size_t PROBE_REPLY_LIMIT = 4096;
// Probes in flight at once in one batch of a measurement.
inline constexpr std::size_t MEASUREMENT_CONCURRENCY = 6;
// The test address of every probe without one of its own: a connectivity
// check that answers 204 with an empty body.
inline constexpr std::string_view DEFAULT_PROBE_ADDRESS = "https://www.gstatic.com/generate_204";
// A second, independent test address: a CDN's short plain-text trace (200).
inline constexpr std::string_view TRACE_PROBE_ADDRESS = "https://www.cloudflare.com/cdn-cgi/trace";

// GET proxies/NODE/delay?url=...&timeout=5000&expected=..., sent once; the
// status is not checked.
Task<Result<ControllerResponse>> send_delay_probe(ControllerClient client, std::string node,
                                                  ProbeSpec spec);
// GET providers/proxies/PROVIDER/NODE/healthcheck with the same query.
Task<Result<ControllerResponse>> send_provider_healthcheck(ControllerClient client,
                                                           std::string provider, std::string node,
                                                           ProbeSpec spec);

inline constexpr std::size_t kDnsAnswerScanLimit = 64;
inline constexpr std::size_t kDnsAddressLimit = 16;

// The usable addresses of a DNS answer in reply order: the first 64 records,
// A with IPv4 and AAAA with IPv6 only, no all-zero address, no fake address
// of the core (198.18.0.0/15, fdfe:dcba:9876::/64), at most 16. A non-zero
// status fails with "DNS 查询未返回地址".
Result<std::vector<IpAddress>> usable_dns_addresses(const Answer& answer);

// GET dns/query?name=HOST&type=TYPE with retry, filtered by usable_dns_addresses.
Task<Result<std::vector<IpAddress>>> query_dns_type(ControllerClient client, std::string host,
                                                    std::string record_type);

// The A and AAAA queries at once; their addresses merged (A first, no
// repeats, at most 16). Failed queries contribute nothing; nothing at all
// fails with "未查到目标地址".
Task<Result<std::vector<IpAddress>>> query_dns(ControllerClient client, std::string host);

}  // namespace vantrell::core::controller
