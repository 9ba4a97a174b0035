#include "client-core/yaml_exchange/yaml_action.hpp"

namespace vantrell::core::yaml_exchange {

std::expected<Action, CodecError> decode_action(std::string_view json) {
  return decode_json<Action>(json);
}

std::expected<std::string, CodecError> encode_action(const Action& action) {
  return encode_json(action);
}

}  // namespace vantrell::core::yaml_exchange
