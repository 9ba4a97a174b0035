#pragma once

// The record that every delay measurement run leaves behind
// (`MeasurementDiagnostic`): what it tested, how far it got, what failed and
// how. The run owns its record until it is finished; the finished record
// joins the controller client's queue of recent measurements, which the
// control protocol's `Meta` carries (its `measurements`) and the diagnostics
// bundle reads.
//
// Every member is always written. `targets` is a set written in ascending
// byte order; `codes` is written in the order of the codes' declaration and
// `http_statuses` in ascending numeric order, each key as its decimal text.
// In the in-memory form (to_json_value) both maps sort their keys as text.

#include <array>
#include <chrono>
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "client-core/codec/json.hpp"
#include "client-core/controller/measurement_failure.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core {

namespace controller {
class ControllerClient;
}  // namespace controller

// A key of `codes`: the code, written as its spelling; a key that is no
// spelling fails with the unknown-variant error. Ordered like the codes.
struct MeasurementCodeKey {
  controller::MeasurementCode code = controller::MeasurementCode::node_timeout;

  MeasurementCodeKey(controller::MeasurementCode c) : code(c) {}  // NOLINT: a code is a key
  explicit MeasurementCodeKey(std::string_view spelling);
  operator std::string_view() const;  // NOLINT: written as its spelling

  friend auto operator<=>(const MeasurementCodeKey&, const MeasurementCodeKey&) = default;
};

// A key of `http_statuses`: the status, written in decimal; a key that is no
// decimal integer from 0 to 65535 fails. Ordered by number.
struct HttpStatusKey {
  std::uint16_t status = 0;

  HttpStatusKey(std::uint16_t s);  // NOLINT: a status is a key
  explicit HttpStatusKey(std::string_view text);
  operator std::string_view() const { return text_; }  // NOLINT: written in decimal

  friend bool operator==(const HttpStatusKey& a, const HttpStatusKey& b) {
    return a.status == b.status;
  }
  friend auto operator<=>(const HttpStatusKey& a, const HttpStatusKey& b) {
    return a.status <=> b.status;
  }

 private:
  std::string text_;
};

struct MeasurementDiagnostic {
  std::uint32_t schema = 0;
  std::string scope;       // "node", "group", "all" or "confirmation"
  std::string started_at;  // RFC 3339, UTC
  std::uint64_t duration_ms = 0;
  std::string phase;  // the step reached, e.g. "query_providers"
  bool completed = false;
  std::uint32_t probe_timeout_ms = 0;
  std::uint64_t concurrency = 0;
  std::uint64_t attempted = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t node_failures = 0;
  std::uint64_t request_failures = 0;
  std::set<std::string, std::less<>> targets;  // probe address labels
  std::map<MeasurementCodeKey, std::uint64_t> codes;
  std::map<HttpStatusKey, std::uint64_t> http_statuses;
  std::optional<controller::MeasurementFailure> failure;

  friend bool operator==(const MeasurementDiagnostic&, const MeasurementDiagnostic&) = default;
};

// The form version the measurement runs write.
inline constexpr std::uint32_t kMeasurementSchema = 1;

// The probe address labels of `targets`.
inline constexpr std::string_view kDefaultProbeLabel = "quorvik_generate_204";
inline constexpr std::string_view kTraceProbeLabel = "cloudflare_trace";
inline constexpr std::string_view kCustomProbeLabel = "subscription_custom";

// A run in progress: its record, and when it began on the monotonic clock
// (for the record's duration).
struct MeasurementRun {
  MeasurementDiagnostic record;
  std::chrono::steady_clock::time_point started{};
};

// A new run of `scope`, begun now, in the phase "query_nodes".
MeasurementRun begin_measurement_run(std::string_view scope);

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
void finish_measurement_run(const controller::ControllerClient& client, MeasurementRun& run,
                            const Error* failure);

// finish_measurement_run with the outcome of the run, which is then handed
// back.
template <class T>
Result<T> finish_measurement(const controller::ControllerClient& client, MeasurementRun& run,
                             Result<T> outcome) {
  finish_measurement_run(client, run, outcome ? nullptr : &outcome.error());
  return outcome;
}

}  // namespace vantrell::core

namespace vantrell::core::codec {

// A set of texts: read from an array (a repeated text is kept once), written
// as an array in ascending byte order.
struct StringSetKind {
  using type = std::set<std::string, std::less<>>;
  template <class D>
  static void read(D& d, type& out) {
    std::vector<std::string> texts;
    ListKind<StringKind>::read(d, texts);
    out = type(std::make_move_iterator(texts.begin()), std::make_move_iterator(texts.end()));
  }
  template <class W>
  static void write(W& w, const type& v) {
    write_elements<StringKind>(w, v);
  }
};

// The status of an `http_statuses` key: the decimal text of an integer from
// 0 to 65535 and nothing else.
std::uint16_t read_status_key(std::string_view key);

template <>
struct RecordDescription<MeasurementDiagnostic> {
  using D = MeasurementDiagnostic;
  static constexpr std::string_view name = "MeasurementDiagnostic";
  static constexpr auto fields = std::make_tuple(
      field<&D::schema>("schema"), field<&D::scope>("scope"), field<&D::started_at>("started_at"),
      field<&D::duration_ms>("duration_ms"), field<&D::phase>("phase"),
      field<&D::completed>("completed"), field<&D::probe_timeout_ms>("probe_timeout_ms"),
      field<&D::concurrency, CountKind>("concurrency"),
      field<&D::attempted, CountKind>("attempted"), field<&D::succeeded, CountKind>("succeeded"),
      field<&D::node_failures, CountKind>("node_failures"),
      field<&D::request_failures, CountKind>("request_failures"),
      field<&D::targets, StringSetKind>("targets"),
      field<&D::codes, MapKind<CountKind, decltype(D::codes)>>("codes"),
      field<&D::http_statuses, MapKind<CountKind, decltype(D::http_statuses)>>("http_statuses"),
      field<&D::failure>("failure"));
};

}  // namespace vantrell::core::codec
