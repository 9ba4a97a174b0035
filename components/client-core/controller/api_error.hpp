#pragma once

// Typed payloads of the controller client's errors, so that callers can tell
// failures apart by kind instead of by text (the delay measurement counts
// them by kind, for example).

#include <cstdint>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"

namespace vantrell::core::controller {

// The controller answered with a status outside 200-299. Its text is
// "mihomo API 返回 " + the status + " " + the standard reason phrase.
struct ControllerStatusError {
  std::uint16_t status = 0;

  std::string text() const;
  friend bool operator==(const ControllerStatusError&, const ControllerStatusError&) = default;
};
using ApiResponseError = ControllerStatusError;

// The standard reason phrase of an HTTP status, or "<unknown status code>".
std::string_view reason_phrase(unsigned status);

// The error value of a non-2xx reply: its text with the status as payload.
Error api_response_error(std::uint16_t status);

// How a request failed below the HTTP status.
enum class TransportFailure : std::uint8_t {
  build,    // the request could not be built (an invalid header value)
  connect,  // no connection could be made
  timeout,  // a time limit ran out (connecting, waiting for the reply head, reading the body)
  request,  // the connection failed while the request was sent or the reply head read
  body,     // the reply body could not be read
};

// The transport failure recorded in `error`'s chain, if any.
const TransportFailure* transport_failure(const Error& error);

}  // namespace vantrell::core::controller
