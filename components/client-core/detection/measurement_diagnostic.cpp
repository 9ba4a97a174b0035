#include "client-core/detection/measurement_diagnostic.hpp"

#include <charconv>
#include <cstdlib>
#include <limits>
#include <memory>

#include "client-core/controller/client.hpp"
#include "client-core/controller/operations.hpp"
#include "client-core/runtime/route_entry.hpp"

namespace vantrell::core {

namespace {

std::string_view probe_label(std::string_view address) {
  if (address == controller::DEFAULT_PROBE_ADDRESS) return kDefaultProbeLabel;
  if (address == controller::TRACE_PROBE_ADDRESS) return kTraceProbeLabel;
  return kCustomProbeLabel;
}

}  // namespace

MeasurementCodeKey::MeasurementCodeKey(std::string_view spelling) {
  using Code = controller::MeasurementCode;
  codec::Spellings<10> ids{codec::EnumDescription<Code>::spellings};
  code = static_cast<Code>(ids.index_of(spelling));
}

MeasurementCodeKey::operator std::string_view() const {
  return codec::EnumKind<controller::MeasurementCode>::spelling(code);
}

HttpStatusKey::HttpStatusKey(std::uint16_t s) : status(s), text_(std::to_string(s)) {}

HttpStatusKey::HttpStatusKey(std::string_view text) : HttpStatusKey(codec::read_status_key(text)) {}

MeasurementRun begin_measurement_run(std::string_view scope) {
  MeasurementRun run;
  MeasurementDiagnostic& diagnostic = run.record;
  diagnostic.schema = kMeasurementSchema;
  diagnostic.scope = std::string(scope);
  diagnostic.started_at = rfc3339_utc(std::chrono::system_clock::now());
  diagnostic.phase = "query_nodes";
  diagnostic.probe_timeout_ms = controller::PROBE_TIMEOUT_MS;
  diagnostic.concurrency = controller::MEASUREMENT_CONCURRENCY;
  run.started = std::chrono::steady_clock::now();
  return run;
}

void set_measurement_phase(MeasurementDiagnostic& diagnostic, std::string_view phase) {
  diagnostic.phase = std::string(phase);
}

Result<std::uint32_t> record_probe_result(MeasurementDiagnostic& diagnostic,
                                          const Result<std::uint32_t>& outcome,
                                          std::string_view address) {
  using controller::MeasurementCode;
  ++diagnostic.attempted;
  diagnostic.targets.emplace(probe_label(address));
  if (outcome && *outcome > 0) {
    ++diagnostic.succeeded;
    return *outcome;
  }
  controller::MeasurementFailure failure =
      outcome ? controller::measurement_failure(MeasurementCode::node_failed, 200)
              : controller::classify_request_error(outcome.error());
  ++diagnostic.codes[failure.code];
  if (failure.http_status) ++diagnostic.http_statuses[*failure.http_status];
  if (controller::is_node_failure(failure.code)) {
    ++diagnostic.node_failures;
    return 0u;
  }
  ++diagnostic.request_failures;
  return std::unexpected(controller::measurement_error(failure));
}

void finish_measurement_run(const controller::ControllerClient& client, MeasurementRun& run,
                            const Error* failure) {
  MeasurementDiagnostic& diagnostic = run.record;
  auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - run.started)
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

namespace vantrell::core::codec {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

}  // namespace

// The key is read as a JSON number standing between the quotes: a sign, the
// digits without a leading zero, then possibly a fraction and an exponent,
// which make it a floating point number that no status can be.
std::uint16_t read_status_key(std::string_view key) {
  constexpr std::string_view expecting = "u16";
  if (key.empty() || !(is_digit(key[0]) || key[0] == '-'))
    throw_error("invalid value: expected key to be a number in quotes");

  std::size_t i = 0;
  const bool negative = key[0] == '-';
  if (negative) ++i;
  if (i == key.size() || !is_digit(key[i])) throw_error("invalid number");
  const std::size_t digits_start = i;
  if (key[i] == '0' && i + 1 < key.size() && is_digit(key[i + 1])) throw_error("invalid number");
  while (i < key.size() && is_digit(key[i]))
    ++i;
  const std::size_t digits_end = i;

  bool floating = false;
  if (i < key.size() && key[i] == '.') {
    floating = true;
    ++i;
    if (i == key.size() || !is_digit(key[i])) throw_error("invalid number");
    while (i < key.size() && is_digit(key[i]))
      ++i;
  }
  if (i < key.size() && (key[i] == 'e' || key[i] == 'E')) {
    floating = true;
    ++i;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) ++i;
    if (i == key.size() || !is_digit(key[i])) throw_error("invalid number");
    while (i < key.size() && is_digit(key[i]))
      ++i;
  }
  if (i != key.size()) throw_error("expected `\"`");

  if (floating) {
    std::string text(key.substr(0, i));
    throw_invalid_type(Unexpected::of_float(std::strtod(text.c_str(), nullptr)), expecting);
  }

  std::uint64_t value = 0;
  const char* first = key.data() + digits_start;
  const char* last = key.data() + digits_end;
  auto [end, ec] = std::from_chars(first, last, value);
  (void)end;
  if (ec == std::errc::result_out_of_range) {
    // Beyond 64 bits: the number is read as a float, which no status is.
    std::string text(key);
    throw_invalid_type(Unexpected::of_float(std::strtod(text.c_str(), nullptr)), expecting);
  }
  if (negative) {
    if (value == 0) return 0;
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
      std::string text(key);
      throw_invalid_type(Unexpected::of_float(std::strtod(text.c_str(), nullptr)), expecting);
    }
    const auto signed_value = static_cast<std::int64_t>(0 - value);
    throw_invalid_value(Unexpected::of_signed(signed_value), expecting);
  }
  if (value > std::numeric_limits<std::uint16_t>::max())
    throw_invalid_value(Unexpected::of_unsigned(value), expecting);
  return static_cast<std::uint16_t>(value);
}

}  // namespace vantrell::core::codec
