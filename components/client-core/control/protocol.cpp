#include "client-core/control/protocol.hpp"

namespace vantrell::core::control {

std::expected<std::string, CodecError> serialize_control_request(const Request& request) {
  // Most requests are short; the buffer grows for the few large ones.
  std::string out;
  out.reserve(128);
  try {
    codec::CompactWriter writer(out);
    codec::RecordKind<Request>::write(writer, request);
  } catch (CodecError& e) {
    return std::unexpected(std::move(e));
  }
  return out;
}

}  // namespace vantrell::core::control

namespace vantrell::core {

VANTRELL_JSON_INSTANTIATE(control::Request);
VANTRELL_JSON_INSTANTIATE(control::Reply);
VANTRELL_JSON_INSTANTIATE(control::OutgoingReply);

}  // namespace vantrell::core
