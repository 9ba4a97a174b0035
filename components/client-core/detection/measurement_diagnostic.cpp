#include "client-core/detection/measurement_diagnostic.hpp"

#include <algorithm>
#include <limits>
#include <memory>

#include "client-core/controller/operations.hpp"
#include "client-core/runtime/route_entry.hpp"

namespace vantrell::core {

namespace {

std::string_view probe_label(std::string_view address) {
  if (address == controller::DEFAULT_PROBE_ADDRESS) return kDefaultProbeLabel;
  if (address == controller::TRACE_PROBE_ADDRESS) return kTraceProbeLabel;
  return kCustomProbeLabel;
}

void add_target(std::vector<std::string>& targets, std::string_view label) {
  auto at = std::lower_bound(targets.begin(), targets.end(), label);
  if (at == targets.end() || *at != label) targets.emplace(at, label);
}

}  // namespace

MeasurementDiagnostic begin_measurement_diagnostic(std::string_view scope) {
  MeasurementDiagnostic diagnostic;
  diagnostic.scope = std::string(scope);
  diagnostic.started_at = rfc3339_utc(std::chrono::system_clock::now());
  diagnostic.phase = "query_nodes";
  diagnostic.probe_timeout_ms = controller::PROBE_TIMEOUT_MS;
  diagnostic.concurrency = controller::MEASUREMENT_CONCURRENCY;
  diagnostic.started = std::chrono::steady_clock::now();
  return diagnostic;
}

void set_measurement_phase(MeasurementDiagnostic& diagnostic, std::string_view phase) {
  diagnostic.phase = std::string(phase);
}

Result<std::uint32_t> record_probe_result(MeasurementDiagnostic& diagnostic,
                                          const Result<std::uint32_t>& outcome,
                                          std::string_view address) {
  using controller::MeasurementCode;
  ++diagnostic.attempted;
  add_target(diagnostic.targets, probe_label(address));
  if (outcome && *outcome > 0) {
    ++diagnostic.succeeded;
    return *outcome;
  }
  controller::MeasurementFailure failure =
      outcome ? controller::measurement_failure(MeasurementCode::node_failed, 200)
              : controller::classify_request_error(outcome.error());
  ++diagnostic.codes[std::string(controller::measurement_code_name(failure.code))];
  if (failure.http_status) ++diagnostic.http_statuses[std::to_string(*failure.http_status)];
  if (controller::is_node_failure(failure.code)) {
    ++diagnostic.node_failures;
    return 0u;
  }
  ++diagnostic.request_failures;
  return std::unexpected(controller::measurement_error(failure));
}

void finish_measurement_diagnostic(const controller::ControllerClient& client,
                                   MeasurementDiagnostic& diagnostic, const Error* failure) {
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - diagnostic.started)
                     .count();
  diagnostic.duration_ms = elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
  diagnostic.completed = failure == nullptr;
  if (failure)
    diagnostic.failure = controller::classify_request_error(*failure);
  else
    diagnostic.phase = "complete";
  client.recent_measurements()->push(std::make_shared<const MeasurementDiagnostic>(diagnostic));
}

}  // namespace vantrell::core
