#include "client-core/yaml_exchange/yaml_reply.hpp"

namespace vantrell::core::yaml_exchange {

std::expected<Reply, CodecError> decode_reply(std::string_view json) {
  return decode_json<Reply>(json);
}

std::expected<std::string, CodecError> encode_reply(const Reply& reply) {
  return encode_json(reply);
}

}  // namespace vantrell::core::yaml_exchange
