#pragma once

// The record that every delay measurement run leaves behind: what it tested,
// how far it got, what failed and how. The run owns its record until it is
// finished; the finished record joins the controller client's queue of
// recent measurements, which the control protocol and the diagnostics
// bundle read.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/controller/client.hpp"
#include "client-core/controller/measurement_failure.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core {

struct MeasurementDiagnostic {
  std::uint32_t schema = 1;
  std::string scope;       // "node", "group", "all" or "confirmation"
  std::string started_at;  // RFC 3339, UTC
  std::uint64_t duration_ms = 0;
  std::string phase;
  bool completed = false;
  std::uint32_t probe_timeout_ms = 5000;
  std::uint64_t concurrency = 6;
  std::uint64_t attempted = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t node_failures = 0;
  std::uint64_t request_failures = 0;
  std::vector<std::string> targets;                    // probe address labels, sorted, distinct
  std::map<std::string, std::uint64_t> codes;          // MeasurementCode name -> count
  std::map<std::string, std::uint64_t> http_statuses;  // status in decimal -> count
  std::optional<controller::MeasurementFailure> failure;

  // When the run began, for its duration; not part of the record's JSON.
  std::chrono::steady_clock::time_point started{};
};

// The probe address labels of `targets`.
inline constexpr std::string_view kDefaultProbeLabel = "quorvik_generate_204";
inline constexpr std::string_view kTraceProbeLabel = "cloudflare_trace";
inline constexpr std::string_view kCustomProbeLabel = "subscription_custom";

// A new record of `scope`, begun now, in the phase "query_nodes".
MeasurementDiagnostic begin_measurement_diagnostic(std::string_view scope);

void set_measurement_phase(MeasurementDiagnostic& diagnostic, std::string_view phase);

// Counts one probe's outcome (a delay or an error) against `address`. A delay
// above 0 is returned; a node failure (delay 0, or a classified
// node_timeout/node_failed) is counted and returned as delay 0; any other
// failure is counted and returned as an error carrying its
// MeasurementFailure (the original error is dropped).
Result<std::uint32_t> record_probe_result(MeasurementDiagnostic& diagnostic,
                                          const Result<std::uint32_t>& outcome,
                                          std::string_view address);

// Ends the run: its duration, whether it completed, the phase "complete" or
// the classified failure; then the record joins the client's recent
// measurements (at most four kept). `failure` is null for a success.
void finish_measurement_diagnostic(const controller::ControllerClient& client,
                                   MeasurementDiagnostic& diagnostic, const Error* failure);

// finish_measurement_diagnostic with the outcome of the run, which is then
// handed back.
template <class T>
Result<T> finish_measurement(const controller::ControllerClient& client,
                             MeasurementDiagnostic& diagnostic, Result<T> outcome) {
  finish_measurement_diagnostic(client, diagnostic, outcome ? nullptr : &outcome.error());
  return outcome;
}

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct RecordDescription<MeasurementDiagnostic> {
  using D = MeasurementDiagnostic;
  static constexpr std::string_view name = "MeasurementDiagnostic";
  static constexpr auto fields = std::make_tuple(
      field<&D::schema>("schema"), field<&D::scope>("scope"), field<&D::started_at>("started_at"),
      field<&D::duration_ms>("duration_ms"), field<&D::phase>("phase"),
      field<&D::completed>("completed"), field<&D::probe_timeout_ms>("probe_timeout_ms"),
      field<&D::concurrency>("concurrency"), field<&D::attempted>("attempted"),
      field<&D::succeeded>("succeeded"), field<&D::node_failures>("node_failures"),
      field<&D::request_failures>("request_failures"), field<&D::targets>("targets"),
      field<&D::codes>("codes"), field<&D::http_statuses>("http_statuses"),
      field<&D::failure>("failure"));
};

}  // namespace vantrell::core::codec
