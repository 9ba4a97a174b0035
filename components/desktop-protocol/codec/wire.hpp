#pragma once

// The compact binary encoding of the desktop pipe. Values carry no names, tags
// or padding, only their bytes, record fields one after another in declaration
// order:
//
//   u8                  one byte
//   bool                one byte, 0 or 1
//   u32, u64, lengths   variable-length: 7 bits a byte, least significant group
//                       first, 0x80 on every byte but the last; written in the
//                       shortest form; a u32 takes at most 5 bytes (the fifth at
//                       most 0x0F), a u64 at most 10 (the tenth at most 0x01)
//   i32                 zigzag ((n << 1) ^ (n >> 31)), then as a u32
//   f32                 IEEE single, 4 bytes little-endian
//   text                byte length (u64), then UTF-8 bytes
//   optional            tag byte 0 (absent) or 1 (present), then the value
//   list                element count (u64), then the elements
//   tagged union        variant index (u32), then that variant's fields
//
// Encoding appends to an Encoder; decoding reads from a Decoder over a payload
// in place. Both stop at the first error and keep it; the top-level functions
// turn it into a ProtocolError. The decoder never sizes anything from a
// declared count or length before the bytes are there: a length must fit in
// the remaining payload, a count must not exceed the remaining bytes (every
// element takes at least one), and list reservations are capped.

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "desktop-protocol/codec/protocol_error.hpp"

namespace vantrell::protocol {

class Encoder {
 public:
  Encoder() = default;
  explicit Encoder(std::size_t reserve) { out_.reserve(reserve); }

  void byte(std::uint8_t value) { out_.push_back(value); }
  void varint(std::uint64_t value);
  void raw(const void* data, std::size_t size);

  void fail(ProtocolErrorKind kind) {
    if (!error_) error_ = kind;
  }
  bool failed() const { return error_.has_value(); }
  std::optional<ProtocolErrorKind> error() const { return error_; }

  std::size_t size() const { return out_.size(); }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
  std::optional<ProtocolErrorKind> error_;
};

class Decoder {
 public:
  explicit Decoder(std::span<const std::uint8_t> input) : input_(input) {}

  std::size_t remaining() const { return input_.size() - pos_; }
  bool at_end() const { return pos_ == input_.size(); }

  bool byte(std::uint8_t& out);
  // A variable-length integer of at most `max_bytes` bytes whose last possible
  // byte may not exceed `last_max` (5 and 0x0F for u32, 10 and 0x01 for u64).
  bool varint(std::uint64_t& out, int max_bytes, std::uint8_t last_max);
  // `size` bytes in place; fails with unexpected_end when fewer remain.
  bool take(std::size_t size, const std::uint8_t*& out);

  // Records the first error; always returns false so that callers can write
  // `return d.fail(...)`.
  bool fail(ProtocolErrorKind kind) {
    if (!error_) error_ = kind;
    return false;
  }
  std::optional<ProtocolErrorKind> error() const { return error_; }

 private:
  std::span<const std::uint8_t> input_;
  std::size_t pos_ = 0;
  std::optional<ProtocolErrorKind> error_;
};

bool valid_utf8(const std::uint8_t* data, std::size_t size);

// Lists reserve room for at most this many bytes of elements in advance and
// grow as elements arrive.
inline constexpr std::size_t kListReserveBytes = 1048576;

// ---- primitives -------------------------------------------------------------

inline void put(Encoder& e, bool value) {
  e.byte(value ? 1 : 0);
}
inline void put(Encoder& e, std::uint8_t value) {
  e.byte(value);
}
inline void put(Encoder& e, std::uint32_t value) {
  e.varint(value);
}
inline void put(Encoder& e, std::uint64_t value) {
  e.varint(value);
}
void put(Encoder& e, std::int32_t value);
void put(Encoder& e, float value);
void put(Encoder& e, const std::string& value);

bool get(Decoder& d, bool& out);
bool get(Decoder& d, std::uint8_t& out);
bool get(Decoder& d, std::uint32_t& out);
bool get(Decoder& d, std::uint64_t& out);
bool get(Decoder& d, std::int32_t& out);
bool get(Decoder& d, float& out);
bool get(Decoder& d, std::string& out);

// Reads a text length or element count and checks it against the bytes left
// (every element and every text byte takes at least one byte).
bool get_count(Decoder& d, std::uint64_t& out);

// A record whose field table is exposed as `T::visit_fields(self, f)`, calling
// f on every field in wire order and stopping when it returns false.
template <class T>
concept FieldRecord = requires(T& value) {
  {
    T::visit_fields(value, [](auto&) { return true; })
    } -> std::same_as<bool>;
};

// ---- compound values (declared first so that they can nest in any order) ----

template <class T>
void put(Encoder& e, const std::optional<T>& value);
template <class A, class B>
void put(Encoder& e, const std::pair<A, B>& value);
template <class T, std::size_t N>
void put(Encoder& e, const std::array<T, N>& value);
template <class T>
void put(Encoder& e, const std::vector<T>& value);
template <class... Ts>
void put(Encoder& e, const std::variant<Ts...>& value);
template <FieldRecord T>
void put(Encoder& e, const T& value);

template <class T>
bool get(Decoder& d, std::optional<T>& out);
template <class A, class B>
bool get(Decoder& d, std::pair<A, B>& out);
template <class T, std::size_t N>
bool get(Decoder& d, std::array<T, N>& out);
template <class T>
bool get(Decoder& d, std::vector<T>& out);
template <class... Ts>
bool get(Decoder& d, std::variant<Ts...>& out);
template <FieldRecord T>
bool get(Decoder& d, T& out);

template <class T>
void put(Encoder& e, const std::optional<T>& value) {
  if (!value) {
    e.byte(0);
    return;
  }
  e.byte(1);
  put(e, *value);
}

template <class A, class B>
void put(Encoder& e, const std::pair<A, B>& value) {
  put(e, value.first);
  put(e, value.second);
}

template <class T, std::size_t N>
void put(Encoder& e, const std::array<T, N>& value) {
  for (const auto& item : value)
    put(e, item);
}

template <class T>
void put(Encoder& e, const std::vector<T>& value) {
  e.varint(value.size());
  for (const auto& item : value)
    put(e, static_cast<const T&>(item));
}

template <class... Ts>
void put(Encoder& e, const std::variant<Ts...>& value) {
  e.varint(value.index());
  std::visit([&e](const auto& alternative) { put(e, alternative); }, value);
}

template <FieldRecord T>
void put(Encoder& e, const T& value) {
  T::visit_fields(value, [&e](const auto& field) {
    put(e, field);
    return !e.failed();
  });
}

template <class T>
bool get(Decoder& d, std::optional<T>& out) {
  std::uint8_t tag = 0;
  if (!d.byte(tag)) return false;
  if (tag == 0) {
    out.reset();
    return true;
  }
  if (tag != 1) return d.fail(ProtocolErrorKind::bad_option_tag);
  return get(d, out.emplace());
}

template <class A, class B>
bool get(Decoder& d, std::pair<A, B>& out) {
  return get(d, out.first) && get(d, out.second);
}

template <class T, std::size_t N>
bool get(Decoder& d, std::array<T, N>& out) {
  for (auto& item : out) {
    if (!get(d, item)) return false;
  }
  return true;
}

template <class T>
bool get(Decoder& d, std::vector<T>& out) {
  std::uint64_t count = 0;
  if (!get_count(d, count)) return false;
  out.clear();
  out.reserve(std::min<std::uint64_t>(count, kListReserveBytes / sizeof(T)));
  for (std::uint64_t i = 0; i < count; ++i) {
    T item{};
    if (!get(d, item)) return false;
    out.push_back(std::move(item));
  }
  return true;
}

namespace detail {

template <std::size_t I, class... Ts>
bool get_alternative(Decoder& d, std::variant<Ts...>& out, std::uint32_t index) {
  if constexpr (I < sizeof...(Ts)) {
    if (index == I) return get(d, out.template emplace<I>());
    return get_alternative<I + 1>(d, out, index);
  } else {
    return d.fail(ProtocolErrorKind::invalid_value);
  }
}

}  // namespace detail

template <class... Ts>
bool get(Decoder& d, std::variant<Ts...>& out) {
  std::uint32_t index = 0;
  if (!get(d, index)) return false;
  if (index >= sizeof...(Ts)) return d.fail(ProtocolErrorKind::invalid_value);
  return detail::get_alternative<0>(d, out, index);
}

template <FieldRecord T>
bool get(Decoder& d, T& out) {
  return T::visit_fields(out, [&d](auto& field) { return get(d, field); });
}

}  // namespace vantrell::protocol
