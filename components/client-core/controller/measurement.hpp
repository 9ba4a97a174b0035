#pragma once

// Delay measurements through the core: the probe of one node (its delay
// endpoint, or its provider's health check for nodes that live in a proxy
// provider), the reading of the core's answer, batches of probes with a
// bounded number in flight, and the tests of one node, one group, every node,
// and the confirmation that every node is unreachable.
//
// Every run keeps a MeasurementDiagnostic and leaves it among the client's
// recent measurements when it ends. A run that is cancelled (through the
// cancellation slot of the awaiting coroutine, for example a race that it
// loses) ends every probe it started before it returns "测速已取消", and
// leaves no record.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/controller/client.hpp"
#include "client-core/controller/measurement_failure.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/controller/replies.hpp"
#include "client-core/detection/measurement_diagnostic.hpp"

namespace vantrell::core::controller {

// Node name -> the proxy provider that holds it.
using NodeProviders = std::map<std::string, std::string, std::less<>>;

inline constexpr char kMeasurementCancelled[] = "测速已取消";

// Payload of the error of a cancelled run.
struct MeasurementCancelled {
  friend bool operator==(const MeasurementCancelled&, const MeasurementCancelled&) = default;
};
Error measurement_cancelled_error();
bool is_measurement_cancelled(const Error& error);

// Type "URLTest" or "Fallback" with at least one member.
bool is_automatic_group(const Proxy& proxy);

// The names of a batch that get a probe of their own, in the order given:
// drops "Pass", "Compatible" and "Reject" entries, "Direct" entries unless
// `include_direct`, the members of the automatic groups tested as groups
// (`covered`), and the automatic groups themselves. Names the map does not
// list stay unless covered.
std::vector<SharedText> filter_measurement_targets(
    std::vector<SharedText> requested, const ProxyMap& proxies, bool include_direct,
    const std::set<SharedText, std::less<>>& covered);

// The targets of the test of all nodes: every automatic group, and every
// member of a group that is a node (or unknown to the map, or an automatic
// group) of no special type; sorted, without repeats.
std::vector<SharedText> all_node_targets(const ProxyMap& proxies);

// The leaf nodes of the confirmation: every member of a group that has no
// members of its own and no special type, or is unknown to the map; sorted.
std::vector<SharedText> leaf_node_targets(const ProxyMap& proxies);

// One probe reply: 200 with a MeasuredDelay body of at most 4096 bytes gives
// its delay (possibly 0); anything else fails with a MeasurementFailure
// carrying the status (400/422 invalid_probe, 401/403
// controller_authentication, 404 missing_node, 503 node_failed, 504
// node_timeout, other controller_http; a body too long or not a delay
// controller_response). A body that cannot be read fails with the
// transport's error.
Task<Result<std::uint32_t>> measure_one(ControllerResponse response);

// The probe through the provider's health check.
Task<Result<std::uint32_t>> provider_healthcheck(ControllerClient client, std::string provider,
                                                 std::string node, ProbeSpec spec);

// The probe of one node: through its provider when `providers` names one;
// else its delay endpoint, and on a 404 there the provider that lists it
// (none: missing_node with 404).
Task<Result<std::uint32_t>> measure_target(ControllerClient client, std::string node,
                                           ProbeSpec spec,
                                           std::shared_ptr<const NodeProviders> providers);

// Probes every name, MEASUREMENT_CONCURRENCY at a time, counting each result
// in `diagnostic` (phase "measure"). Node failures are delay 0. Request
// failures fail the batch once every probe has ended: "N 项测速请求未完成，未判定
// 节点失联" over the first of them; no delays are returned then.
Task<Result<DelayMap>> measure_batch(ControllerClient client, std::vector<SharedText> names,
                                     ProbeSpec spec, std::shared_ptr<const NodeProviders> providers,
                                     MeasurementDiagnostic& diagnostic);

// The test of the named nodes and groups of `proxies` (the core's proxies
// reply): nodes held only by providers are located first; automatic groups
// have their members probed with the group's own test address and expected
// status, their fixed choice cleared, and get the delay of the member the
// core then selects; the remaining targets get the default probe.
Task<Result<DelayMap>> measure_nodes(ControllerClient client, ProxyMap proxies,
                                     std::vector<SharedText> names, bool include_direct,
                                     MeasurementDiagnostic& diagnostic);

// GET proxies, then measure_nodes (direct nodes included) of the group's own
// name when it is an automatic group, else of its members. "策略组不存在或没有节点"
// for a group the core does not list or that has no members.
Task<Result<DelayMap>> group_nodes(ControllerClient client, std::string group,
                                   MeasurementDiagnostic& diagnostic);

// The test of one node or group by name (scope "node"): an automatic group is
// tested as a group; anything else gets one default probe.
Task<Result<DelayMap>> measure_delay(ControllerClient client, std::string name);

// The test of one group (scope "group").
Task<Result<DelayMap>> measure_group(ControllerClient client, std::string group);

// The test of every node (scope "all").
Task<Result<DelayMap>> measure_all_nodes(ControllerClient client);

// Whether every leaf node of the running core is unreachable: two passes
// against two independent test addresses, then the controller must still
// answer and the node set must be unchanged. Any doubt gives false; a
// measurement that cannot be carried out is an error (scope "confirmation").
Task<Result<bool>> confirm_nodes_unreachable(ControllerClient client);

}  // namespace vantrell::core::controller
