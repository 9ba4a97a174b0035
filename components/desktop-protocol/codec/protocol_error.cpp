#include "desktop-protocol/codec/protocol_error.hpp"

namespace vantrell::protocol {

std::string ProtocolError::text() const {
  switch (kind) {
    case ProtocolErrorKind::unexpected_end:
      return "desktop pipe message ended where more data was expected";
    case ProtocolErrorKind::bad_varint:
      return "variable-length integer in a desktop pipe message did not terminate";
    case ProtocolErrorKind::bad_bool:
      return "boolean in a desktop pipe message was neither 0 nor 1";
    case ProtocolErrorKind::bad_utf8:
      return "text in a desktop pipe message was not valid UTF-8";
    case ProtocolErrorKind::bad_option_tag:
      return "optional value tag in a desktop pipe message was neither 0 nor 1";
    case ProtocolErrorKind::invalid_value:
      return "desktop pipe message deserialization failed";
    case ProtocolErrorKind::model_busy:
      return "list model was being written while it was encoded";
    case ProtocolErrorKind::frame_too_large:
      return "Desktop pipe frame exceeds limit";
    case ProtocolErrorKind::trailing_data:
      return "Unexpected trailing desktop pipe data";
    case ProtocolErrorKind::stream_ended:
      return "unexpected end of file";
    case ProtocolErrorKind::io:
      return detail.empty() ? std::string("desktop pipe input/output error") : detail;
  }
  return "desktop pipe error";
}

std::string_view error_kind_name(ProtocolErrorKind kind) {
  switch (kind) {
    case ProtocolErrorKind::unexpected_end:
      return "unexpected_end";
    case ProtocolErrorKind::bad_varint:
      return "bad_varint";
    case ProtocolErrorKind::bad_bool:
      return "bad_bool";
    case ProtocolErrorKind::bad_utf8:
      return "bad_utf8";
    case ProtocolErrorKind::bad_option_tag:
      return "bad_option_tag";
    case ProtocolErrorKind::invalid_value:
      return "invalid_value";
    case ProtocolErrorKind::model_busy:
      return "model_busy";
    case ProtocolErrorKind::frame_too_large:
      return "frame_too_large";
    case ProtocolErrorKind::trailing_data:
      return "trailing_data";
    case ProtocolErrorKind::stream_ended:
      return "stream_ended";
    case ProtocolErrorKind::io:
      return "io";
  }
  return "unknown";
}

}  // namespace vantrell::protocol
