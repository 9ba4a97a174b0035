#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantrell::core {

// The in-memory JSON value. A number keeps the form it was read in: every
// non-negative integer is unsigned, every negative integer signed, and numbers
// with a fraction or exponent (or beyond 64 bits) are floats. An object holds
// each key once, in ascending byte order of the keys.
class JsonValue {
 public:
  struct Null {
    friend bool operator==(Null, Null) = default;
  };
  using Array = std::vector<JsonValue>;
  using Object = std::map<std::string, JsonValue, std::less<>>;
  using Storage =
      std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object>;

  JsonValue() = default;
  JsonValue(std::nullptr_t) {}
  JsonValue(bool b) : storage_(b) {}
  JsonValue(std::uint64_t v) : storage_(v) {}
  JsonValue(std::int64_t v) {
    if (v >= 0)
      storage_ = static_cast<std::uint64_t>(v);
    else
      storage_ = v;
  }
  JsonValue(int v) : JsonValue(static_cast<std::int64_t>(v)) {}
  JsonValue(unsigned v) : JsonValue(static_cast<std::uint64_t>(v)) {}
  JsonValue(double v) : storage_(v) {}
  JsonValue(std::string s) : storage_(std::move(s)) {}
  JsonValue(std::string_view s) : storage_(std::string(s)) {}
  JsonValue(const char* s) : storage_(std::string(s)) {}
  JsonValue(Array a) : storage_(std::move(a)) {}
  JsonValue(Object o) : storage_(std::move(o)) {}

  bool is_null() const { return std::holds_alternative<Null>(storage_); }
  bool is_bool() const { return std::holds_alternative<bool>(storage_); }
  bool is_unsigned() const { return std::holds_alternative<std::uint64_t>(storage_); }
  bool is_signed() const { return std::holds_alternative<std::int64_t>(storage_); }
  bool is_float() const { return std::holds_alternative<double>(storage_); }
  bool is_number() const { return is_unsigned() || is_signed() || is_float(); }
  bool is_string() const { return std::holds_alternative<std::string>(storage_); }
  bool is_array() const { return std::holds_alternative<Array>(storage_); }
  bool is_object() const { return std::holds_alternative<Object>(storage_); }

  bool as_bool() const { return std::get<bool>(storage_); }
  std::uint64_t as_unsigned() const { return std::get<std::uint64_t>(storage_); }
  std::int64_t as_signed() const { return std::get<std::int64_t>(storage_); }
  double as_float() const { return std::get<double>(storage_); }
  const std::string& as_string() const { return std::get<std::string>(storage_); }
  std::string& as_string() { return std::get<std::string>(storage_); }
  const Array& as_array() const { return std::get<Array>(storage_); }
  Array& as_array() { return std::get<Array>(storage_); }
  const Object& as_object() const { return std::get<Object>(storage_); }
  Object& as_object() { return std::get<Object>(storage_); }

  // The member `key` of an object, or nullptr when absent or not an object.
  const JsonValue* find(std::string_view key) const;

  Storage& storage() { return storage_; }
  const Storage& storage() const { return storage_; }

  friend bool operator==(const JsonValue&, const JsonValue&) = default;

 private:
  Storage storage_;
};

}  // namespace vantrell::core
