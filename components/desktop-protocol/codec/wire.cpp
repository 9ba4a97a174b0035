#include "desktop-protocol/codec/wire.hpp"

#include <bit>
#include <cstring>

namespace vantrell::protocol {

void Encoder::varint(std::uint64_t value) {
  while (value >= 0x80) {
    out_.push_back(static_cast<std::uint8_t>(value | 0x80));
    value >>= 7;
  }
  out_.push_back(static_cast<std::uint8_t>(value));
}

void Encoder::raw(const void* data, std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out_.insert(out_.end(), bytes, bytes + size);
}

bool Decoder::byte(std::uint8_t& out) {
  if (error_) return false;
  if (pos_ >= input_.size()) return fail(ProtocolErrorKind::unexpected_end);
  out = input_[pos_++];
  return true;
}

bool Decoder::varint(std::uint64_t& out, int max_bytes, std::uint8_t last_max) {
  std::uint64_t value = 0;
  for (int i = 0; i < max_bytes; ++i) {
    std::uint8_t b = 0;
    if (!byte(b)) return false;
    if (i == max_bytes - 1 && b > last_max) return fail(ProtocolErrorKind::bad_varint);
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      out = value;
      return true;
    }
  }
  return fail(ProtocolErrorKind::bad_varint);
}

bool Decoder::take(std::size_t size, const std::uint8_t*& out) {
  if (error_) return false;
  if (size > remaining()) return fail(ProtocolErrorKind::unexpected_end);
  out = input_.data() + pos_;
  pos_ += size;
  return true;
}

bool valid_utf8(const std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  while (i < size) {
    const std::uint8_t b = data[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    std::size_t extra = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b == 0xE0) {
      extra = 2;
      lo = 0xA0;  // no overlong forms
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
      extra = 2;
    } else if (b == 0xED) {
      extra = 2;
      hi = 0x9F;  // no surrogates
    } else if (b == 0xF0) {
      extra = 3;
      lo = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
      extra = 3;
    } else if (b == 0xF4) {
      extra = 3;
      hi = 0x8F;  // nothing above U+10FFFF
    } else {
      return false;
    }
    if (size - i - 1 < extra) return false;
    if (data[i + 1] < lo || data[i + 1] > hi) return false;
    for (std::size_t k = 2; k <= extra; ++k) {
      if ((data[i + k] & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

void put(Encoder& e, std::int32_t value) {
  const auto n = static_cast<std::uint32_t>(value);
  e.varint((n << 1) ^ static_cast<std::uint32_t>(value >> 31));
}

void put(Encoder& e, float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i)
    e.byte(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void put(Encoder& e, const std::string& value) {
  e.varint(value.size());
  e.raw(value.data(), value.size());
}

bool get(Decoder& d, bool& out) {
  std::uint8_t b = 0;
  if (!d.byte(b)) return false;
  if (b > 1) return d.fail(ProtocolErrorKind::bad_bool);
  out = b == 1;
  return true;
}

bool get(Decoder& d, std::uint8_t& out) {
  return d.byte(out);
}

bool get(Decoder& d, std::uint32_t& out) {
  std::uint64_t value = 0;
  if (!d.varint(value, 5, 0x0F)) return false;
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool get(Decoder& d, std::uint64_t& out) {
  return d.varint(out, 10, 0x01);
}

bool get(Decoder& d, std::int32_t& out) {
  std::uint32_t n = 0;
  if (!get(d, n)) return false;
  out = static_cast<std::int32_t>((n >> 1) ^ (~(n & 1) + 1));
  return true;
}

bool get(Decoder& d, float& out) {
  const std::uint8_t* p = nullptr;
  if (!d.take(4, p)) return false;
  std::uint32_t bits = 0;
  for (int i = 0; i < 4; ++i)
    bits |= static_cast<std::uint32_t>(p[i]) << (8 * i);
  out = std::bit_cast<float>(bits);
  return true;
}

bool get_count(Decoder& d, std::uint64_t& out) {
  if (!get(d, out)) return false;
  if (out > d.remaining()) return d.fail(ProtocolErrorKind::unexpected_end);
  return true;
}

bool get(Decoder& d, std::string& out) {
  std::uint64_t size = 0;
  const std::uint8_t* p = nullptr;
  if (!get_count(d, size) || !d.take(size, p)) return false;
  if (!valid_utf8(p, size)) return d.fail(ProtocolErrorKind::bad_utf8);
  out.assign(reinterpret_cast<const char*>(p), size);
  return true;
}

}  // namespace vantrell::protocol
