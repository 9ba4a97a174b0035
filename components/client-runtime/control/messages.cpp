#include "client-runtime/control/messages.hpp"

#include "client-core/codec/utf8.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-runtime/engine/validation.hpp"

namespace vantrell::runtime {

namespace control = core::control;

std::array<unsigned char, 4> frame_length(std::uint32_t length) {
  return {static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
          static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
}

std::uint32_t read_frame_length(const std::array<unsigned char, 4>& bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::optional<control::Request> decode_request(std::string_view body) {
  // The reader checks the strings it keeps; skipped members must be UTF-8
  // as well.
  if (!core::codec::is_valid_utf8(body)) return std::nullopt;
  auto request = core::decode_json<control::Request>(body);
  if (!request) return std::nullopt;
  return std::move(*request);
}

bool authorize_request(const control::Request& request, const control::Endpoint& endpoint) {
  if (request.protocol != control::CONTROL_PROTOCOL_VERSION) return false;
  const std::string& given = request.token;
  const std::string& expected = endpoint.token;
  if (given.size() != expected.size()) return false;
  // Every byte pair is looked at; nothing stops early.
  volatile unsigned char difference = 0;
  for (std::size_t i = 0; i < expected.size(); ++i)
    difference = difference | static_cast<unsigned char>(given[i] ^ expected[i]);
  return difference == 0;
}

control::OutgoingReply failed_command_reply(const core::Error& error, std::string_view secret,
                                            bool with_yaml_details) {
  control::OutgoingReply reply{core::JsonValue(), std::nullopt, std::nullopt, std::nullopt};
  if (const auto* outcome = error.payload<core::RollbackOutcome>()) {
    reply.yaml_error = core::YamlError(*outcome);
  } else if (const auto* location = error.payload<core::SyntaxLocation>()) {
    reply.yaml_error = core::YamlError(*location);
  }
  reply.error = mask_controller_secret(error.chain_text(), secret);
  if (with_yaml_details) {
    if (const auto* failure = error.payload<core::ApplyFailure>()) {
      reply.yaml_details = core::FailureDetails{failure->stage, failure->io};
    } else if (auto io = core::io_failure_of(error)) {
      reply.yaml_details = core::FailureDetails{std::nullopt, std::move(*io)};
    }
  }
  return reply;
}

std::optional<std::string> encode_reply(const control::OutgoingReply& reply) {
  std::string out;
  out.reserve(128);
  try {
    core::codec::CompactWriter writer(out);
    core::codec::RecordKind<control::OutgoingReply>::write(writer, reply);
  } catch (core::CodecError&) {
    return std::nullopt;
  }
  if (out.size() <= CONTROL_REPLY_LIMIT) return out;
  control::OutgoingReply replaced{core::JsonValue(), std::string(kReplyTooLarge), std::nullopt,
                                  std::nullopt};
  return core::encode_json(replaced).value();
}

bool result_requests_shutdown(const DispatchResult& result) {
  const auto* value = std::get_if<core::JsonValue>(&result);
  if (!value) return false;
  const core::JsonValue* flag = value->find("shutdown");
  return flag && flag->is_bool() && flag->as_bool();
}

}  // namespace vantrell::runtime
