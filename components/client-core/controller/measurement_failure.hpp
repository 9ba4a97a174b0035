#pragma once

// Why a delay probe, or the measurement around it, did not give a delay: a
// code from a fixed list and the HTTP status when the core sent one. Node
// failures (the core answered that the node did not reach the test address)
// are a measurement result; the other codes say that the measurement itself
// could not be carried out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "client-core/codec/json.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core::controller {

// Declaration order is the wire value; the JSON text is the name.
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

std::string_view measurement_code_name(MeasurementCode code);
// The user-facing message of the code ("节点测速超时", ...).
std::string_view measurement_code_message(MeasurementCode code);
// node_timeout and node_failed: the node is unreachable.
bool is_node_failure(MeasurementCode code);

struct MeasurementFailure {
  MeasurementCode code = MeasurementCode::query_failed;
  std::optional<std::uint16_t> http_status;

  // The code's message, followed by "（HTTP " + status + "）" when there is
  // a status: "测速节点不存在（HTTP 404）".
  std::string text() const;
  friend bool operator==(const MeasurementFailure&, const MeasurementFailure&) = default;
};

MeasurementFailure measurement_failure(MeasurementCode code,
                                       std::optional<std::uint16_t> http_status = std::nullopt);

// The failure as an error value: its text, carrying the failure.
Error measurement_error(const MeasurementFailure& failure);

// The failure that describes a request error, first rule that applies: a
// carried MeasurementFailure (anywhere in the chain); a status error (401 and
// 403 controller_authentication, others controller_http, with the status); a
// time-out (controller_timeout); a failed connection (controller_connect); an
// undecodable reply (controller_response); anything else query_failed.
MeasurementFailure classify_request_error(const Error& error);

}  // namespace vantrell::core::controller

namespace vantrell::core::codec {

template <>
struct EnumDescription<controller::MeasurementCode> {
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

template <>
struct RecordDescription<controller::MeasurementFailure> {
  using F = controller::MeasurementFailure;
  static constexpr std::string_view name = "MeasurementFailure";
  static constexpr auto fields =
      std::make_tuple(field<&F::code>("code"), field<&F::http_status>("http_status"));
};

}  // namespace vantrell::core::codec
