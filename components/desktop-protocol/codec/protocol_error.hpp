#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantrell::protocol {

// Largest payload of one desktop pipe frame, inclusive, in both directions.
inline constexpr std::size_t DESKTOP_FRAME_LIMIT = 8388608;

// What went wrong on the pipe. The codec's errors are values for the callers to
// forward or drop; the two pipe texts ("Desktop pipe frame exceeds limit" and
// "Unexpected trailing desktop pipe data") are fixed, the others are this
// codec's own wording.
enum class ProtocolErrorKind {
  unexpected_end,   // the payload ended inside a value
  bad_varint,       // a variable-length integer is too long or its last byte too large
  bad_bool,         // a boolean byte other than 0 or 1
  bad_utf8,         // a text that is not valid UTF-8
  bad_option_tag,   // an optional tag other than 0 or 1
  invalid_value,    // a variant index past the last variant
  model_busy,       // a list model was being written while it was encoded
  frame_too_large,  // a payload longer than DESKTOP_FRAME_LIMIT
  trailing_data,    // bytes left after a complete message
  stream_ended,     // the stream ended inside a frame
  io,               // a read or write of the stream failed (detail: the system's text)
};

struct ProtocolError {
  ProtocolErrorKind kind;
  std::string detail;  // only for `io`: the system's error text

  // The text a caller shows or forwards.
  std::string text() const;

  friend bool operator==(const ProtocolError&, const ProtocolError&) = default;
};

template <class T>
using ProtocolResult = std::expected<T, ProtocolError>;

inline std::unexpected<ProtocolError> protocol_error(ProtocolErrorKind kind,
                                                     std::string detail = {}) {
  return std::unexpected(ProtocolError{kind, std::move(detail)});
}

// The stable name of a kind ("bad_bool", ...), for logs and test output.
std::string_view error_kind_name(ProtocolErrorKind kind);

// One payload, and the shared immutable form in which an encoded frame travels
// from the encoder to the writer without being copied again.
using Bytes = std::vector<std::uint8_t>;
using Frame = std::shared_ptr<const Bytes>;

inline Frame share_frame(Bytes bytes) {
  return std::make_shared<const Bytes>(std::move(bytes));
}

}  // namespace vantrell::protocol
