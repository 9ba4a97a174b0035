#include "desktop-protocol/messages/messages.hpp"

namespace vantrell::protocol {

namespace {

// A snapshot of a few hundred values encodes to a few kilobytes.
constexpr std::size_t kInitialPayloadCapacity = 4096;

template <class Message>
ProtocolResult<Bytes> encode_message(const Message& message) {
  Encoder encoder(kInitialPayloadCapacity);
  put(encoder, message);
  if (const auto error = encoder.error()) return protocol_error(*error);
  if (encoder.size() > DESKTOP_FRAME_LIMIT)
    return protocol_error(ProtocolErrorKind::frame_too_large);
  return encoder.take();
}

template <class Message>
ProtocolResult<Message> decode_message(std::span<const std::uint8_t> payload) {
  if (payload.size() > DESKTOP_FRAME_LIMIT)
    return protocol_error(ProtocolErrorKind::frame_too_large);
  Decoder decoder(payload);
  Message message;
  if (!get(decoder, message)) {
    return protocol_error(decoder.error().value_or(ProtocolErrorKind::invalid_value));
  }
  if (!decoder.at_end()) return protocol_error(ProtocolErrorKind::trailing_data);
  return message;
}

}  // namespace

ProtocolResult<Bytes> encode_host_message(const HostMessage& message) {
  return encode_message(message);
}

ProtocolResult<HostMessage> decode_host_message(std::span<const std::uint8_t> payload) {
  return decode_message<HostMessage>(payload);
}

ProtocolResult<Bytes> encode_ui_message(const UiMessage& message) {
  return encode_message(message);
}

ProtocolResult<UiMessage> decode_ui_message(std::span<const std::uint8_t> payload) {
  return decode_message<UiMessage>(payload);
}

}  // namespace vantrell::protocol
