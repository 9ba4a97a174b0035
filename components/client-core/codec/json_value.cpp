#include "client-core/codec/json_value.hpp"

namespace vantrell::core {

const JsonValue* JsonValue::find(std::string_view key) const {
  if (!is_object()) return nullptr;
  const auto& object = as_object();
  auto it = object.find(key);
  return it == object.end() ? nullptr : &it->second;
}

}  // namespace vantrell::core
