#include "client-core/controller/api_error.hpp"

#include <boost/beast/http/status.hpp>
#include <fmt/format.h>

namespace vantrell::core::controller {

namespace http = boost::beast::http;

std::string_view reason_phrase(unsigned status) {
  if (http::int_to_status(status) == http::status::unknown) return "<unknown status code>";
  auto text = http::obsolete_reason(static_cast<http::status>(status));
  return {text.data(), text.size()};
}

std::string ControllerStatusError::text() const {
  return fmt::format("mihomo API 返回 {} {}", status, reason_phrase(status));
}

Error api_response_error(std::uint16_t status) {
  ControllerStatusError payload{status};
  return Error(payload.text()).with_payload(payload);
}

const TransportFailure* transport_failure(const Error& error) {
  return error.payload<TransportFailure>();
}

}  // namespace vantrell::core::controller
