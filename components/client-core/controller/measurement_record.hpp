#pragma once

// The record one delay measurement run leaves behind (`MeasurementDiagnostic`)
// with its failure (`MeasurementFailure`) and failure code (`MeasurementCode`).
// The measurement code fills them; they travel in the `measurements` of the
// control protocol's `Meta` and go into the diagnostics bundle.
//
// Every member is always written. `targets` is a set written in ascending
// byte order; `codes` is written in the order of the codes' declaration and
// `http_statuses` in ascending numeric order, each key as its decimal text.
// In the in-memory form (to_json_value) both maps sort their keys as text.

#include <array>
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

namespace vantrell::core {

enum class MeasurementCode : std::uint8_t {
  node_timeout,
  node_failed,
  controller_connect,
  controller_timeout,
  controller_authentication,
  controller_http,
  controller_response,
  missing_node,
  invalid_probe,
  query_failed,
};

// A key of `codes`: the code, written as its spelling; a key that is no
// spelling fails with the unknown-variant error. Ordered like the codes.
struct MeasurementCodeKey {
  MeasurementCode code = MeasurementCode::node_timeout;

  MeasurementCodeKey(MeasurementCode c) : code(c) {}  // NOLINT: a code is a key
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

struct MeasurementFailure {
  MeasurementCode code = MeasurementCode::node_timeout;
  std::optional<std::uint16_t> http_status;

  friend bool operator==(const MeasurementFailure&, const MeasurementFailure&) = default;
};

struct MeasurementDiagnostic {
  std::uint32_t schema = 0;
  std::string scope;
  std::string started_at;
  std::uint64_t duration_ms = 0;
  std::string phase;  // the step reached, e.g. "query_providers"
  bool completed = false;
  std::uint32_t probe_timeout_ms = 0;
  std::uint64_t concurrency = 0;
  std::uint64_t attempted = 0;
  std::uint64_t succeeded = 0;
  std::uint64_t node_failures = 0;
  std::uint64_t request_failures = 0;
  std::set<std::string, std::less<>> targets;
  std::map<MeasurementCodeKey, std::uint64_t> codes;
  std::map<HttpStatusKey, std::uint64_t> http_statuses;
  std::optional<MeasurementFailure> failure;

  friend bool operator==(const MeasurementDiagnostic&, const MeasurementDiagnostic&) = default;
};

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct EnumDescription<MeasurementCode> {
  static constexpr std::string_view name = "MeasurementCode";
  static constexpr std::array<std::string_view, 10> spellings{"node_timeout",
                                                              "node_failed",
                                                              "controller_connect",
                                                              "controller_timeout",
                                                              "controller_authentication",
                                                              "controller_http",
                                                              "controller_response",
                                                              "missing_node",
                                                              "invalid_probe",
                                                              "query_failed"};
};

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
struct RecordDescription<MeasurementFailure> {
  static constexpr std::string_view name = "MeasurementFailure";
  static constexpr auto fields =
      std::make_tuple(field<&MeasurementFailure::code>("code"),
                      field<&MeasurementFailure::http_status>("http_status"));
};

template <>
struct RecordDescription<MeasurementDiagnostic> {
  using M = MeasurementDiagnostic;
  static constexpr std::string_view name = "MeasurementDiagnostic";
  static constexpr auto fields = std::make_tuple(
      field<&M::schema>("schema"), field<&M::scope>("scope"), field<&M::started_at>("started_at"),
      field<&M::duration_ms>("duration_ms"), field<&M::phase>("phase"),
      field<&M::completed>("completed"), field<&M::probe_timeout_ms>("probe_timeout_ms"),
      field<&M::concurrency, CountKind>("concurrency"),
      field<&M::attempted, CountKind>("attempted"), field<&M::succeeded, CountKind>("succeeded"),
      field<&M::node_failures, CountKind>("node_failures"),
      field<&M::request_failures, CountKind>("request_failures"),
      field<&M::targets, StringSetKind>("targets"),
      field<&M::codes, MapKind<CountKind, decltype(M::codes)>>("codes"),
      field<&M::http_statuses, MapKind<CountKind, decltype(M::http_statuses)>>("http_statuses"),
      field<&M::failure>("failure"));
};

}  // namespace vantrell::core::codec
