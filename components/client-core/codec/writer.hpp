#pragma once

// The three writer forms of the record codec: compact text, pretty text (two
// spaces of indentation per level) and an in-memory JsonValue. Records,
// lists, maps and unions are written through the same calls on each.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/codec/json_value.hpp"

namespace vantrell::core::codec {

void append_json_string(std::string& out, std::string_view s);
void append_json_float(std::string& out, double v);

template <bool Pretty>
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void unsigned_integer(std::uint64_t v);
  void signed_integer(std::int64_t v);
  void floating(double v) { append_json_float(out_, v); }
  void string(std::string_view s) { append_json_string(out_, s); }
  void raw(std::string_view text) { out_ += text; }

  void begin_object() {
    out_ += '{';
    ++depth_;
  }
  void key(std::string_view k) {
    separate('{');
    append_json_string(out_, k);
    out_ += Pretty ? ": " : ":";
  }
  void end_object() { close('{', '}'); }

  void begin_array() {
    out_ += '[';
    ++depth_;
  }
  void element() { separate('['); }
  void end_array() { close('[', ']'); }

 private:
  // A container whose last byte is still its opening bracket has no member yet.
  void separate(char open) {
    if (out_.back() != open) out_ += ',';
    if constexpr (Pretty) {
      out_ += '\n';
      out_.append(depth_ * 2, ' ');
    }
  }
  void close(char open, char close_char) {
    --depth_;
    if constexpr (Pretty) {
      if (out_.back() != open) {
        out_ += '\n';
        out_.append(depth_ * 2, ' ');
      }
    }
    out_ += close_char;
  }

  std::string& out_;
  std::size_t depth_ = 0;
};

using CompactWriter = TextWriter<false>;
using PrettyWriter = TextWriter<true>;

class ValueWriter {
 public:
  void null() { put(JsonValue()); }
  void boolean(bool b) { put(JsonValue(b)); }
  void unsigned_integer(std::uint64_t v) { put(JsonValue(v)); }
  void signed_integer(std::int64_t v) { put(JsonValue(v)); }
  void floating(double v) { put(JsonValue(v)); }
  void string(std::string_view s) { put(JsonValue(std::string(s))); }
  void raw(std::string_view text);

  void begin_object() { stack_.push_back(put(JsonValue(JsonValue::Object{}))); }
  void key(std::string_view k) { key_.assign(k); }
  void end_object() { stack_.pop_back(); }
  void begin_array() { stack_.push_back(put(JsonValue(JsonValue::Array{}))); }
  void element() {}
  void end_array() { stack_.pop_back(); }

  JsonValue take() { return std::move(root_); }

 private:
  JsonValue* put(JsonValue v);

  JsonValue root_;
  std::vector<JsonValue*> stack_;
  std::string key_;
};

}  // namespace vantrell::core::codec
