#include "client-core/codec/writer.hpp"

#include <charconv>
#include <cmath>

#include "client-core/codec/json.hpp"

namespace vantrell::core::codec {

namespace {

constexpr char kHex[] = "0123456789abcdef";

bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  out += '"';
  std::size_t run = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    auto c = static_cast<unsigned char>(s[i]);
    if (!needs_escape(c)) continue;
    out.append(s.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void append_json_float(std::string& out, double v) {
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  std::string_view text(buffer, result.ptr - buffer);
  out += text;
  // Keep the number a float when it is read back.
  if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

template <bool Pretty>
void TextWriter<Pretty>::unsigned_integer(std::uint64_t v) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out_.append(buffer, result.ptr);
}

template <bool Pretty>
void TextWriter<Pretty>::signed_integer(std::int64_t v) {
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
  out_.append(buffer, result.ptr);
}

template class TextWriter<false>;
template class TextWriter<true>;

JsonValue* ValueWriter::put(JsonValue v) {
  if (stack_.empty()) {
    root_ = std::move(v);
    return &root_;
  }
  JsonValue& top = *stack_.back();
  if (top.is_array()) {
    auto& array = top.as_array();
    array.push_back(std::move(v));
    return &array.back();
  }
  auto& object = top.as_object();
  auto [it, inserted] = object.insert_or_assign(std::move(key_), std::move(v));
  key_.clear();
  return &it->second;
}

void ValueWriter::raw(std::string_view text) {
  auto parsed = parse_json_value(text);
  put(parsed ? std::move(*parsed) : JsonValue());
}

}  // namespace vantrell::core::codec
