#include "client-core/controller/measurement_failure.hpp"

#include <fmt/format.h>

#include "client-core/controller/api_error.hpp"

namespace vantrell::core::controller {

namespace {

struct CodeText {
  std::string_view name;
  std::string_view message;
};

constexpr std::array<CodeText, 10> kCodes{{
    {"node_timeout", "节点测速超时"},
    {"node_failed", "节点测速未成功"},
    {"controller_connect", "无法连接内核控制接口"},
    {"controller_timeout", "内核控制请求超时"},
    {"controller_authentication", "内核控制接口认证失败"},
    {"controller_http", "内核控制接口返回异常状态"},
    {"controller_response", "内核控制接口响应无效"},
    {"missing_node", "测速节点不存在"},
    {"invalid_probe", "测速参数或目标无效"},
    {"query_failed", "无法完成测速准备或策略组更新"},
}};

}  // namespace

std::string_view measurement_code_name(MeasurementCode code) {
  return kCodes[static_cast<std::size_t>(code)].name;
}

std::string_view measurement_code_message(MeasurementCode code) {
  return kCodes[static_cast<std::size_t>(code)].message;
}

bool is_node_failure(MeasurementCode code) {
  return code == MeasurementCode::node_timeout || code == MeasurementCode::node_failed;
}

std::string MeasurementFailure::text() const {
  if (!http_status) return std::string(measurement_code_message(code));
  return fmt::format("{}（HTTP {}）", measurement_code_message(code), *http_status);
}

MeasurementFailure measurement_failure(MeasurementCode code,
                                       std::optional<std::uint16_t> http_status) {
  return MeasurementFailure{code, http_status};
}

Error measurement_error(const MeasurementFailure& failure) {
  return Error(failure.text()).with_payload(failure);
}

MeasurementFailure classify_request_error(const Error& error) {
  if (const auto* failure = error.payload<MeasurementFailure>()) return *failure;
  if (const auto* status = error.payload<ControllerStatusError>()) {
    bool refused = status->status == 401 || status->status == 403;
    return {refused ? MeasurementCode::controller_authentication : MeasurementCode::controller_http,
            status->status};
  }
  if (const TransportFailure* kind = transport_failure(error)) {
    if (*kind == TransportFailure::timeout) return {MeasurementCode::controller_timeout, {}};
    if (*kind == TransportFailure::connect) return {MeasurementCode::controller_connect, {}};
    // A broken body or request falls through to the rules below.
  }
  if (error.payload<CodecError>()) return {MeasurementCode::controller_response, {}};
  return {MeasurementCode::query_failed, {}};
}

}  // namespace vantrell::core::controller
