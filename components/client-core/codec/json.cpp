#include "client-core/codec/json.hpp"

namespace vantrell::core {

std::expected<JsonValue, CodecError> parse_json_value(std::string_view text) {
  return decode_json<JsonValue>(text);
}

namespace codec {

JsonValue content_to_json_value(const Content& c) {
  JsonValue out;
  ContentReader reader(c);
  JsonValueKind::read(reader, out);
  return out;
}

std::string json_value_compact_text(const JsonValue& v) {
  std::string out;
  CompactWriter writer(out);
  write_json_value(writer, v);
  return out;
}

}  // namespace codec
}  // namespace vantrell::core
