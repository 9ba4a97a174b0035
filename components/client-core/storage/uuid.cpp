#include "client-core/storage/uuid.hpp"

#include <fmt/format.h>
#include <openssl/rand.h>
#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace vantrell::core {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::string describe_char(char c) {
  auto u = static_cast<unsigned char>(c);
  if (u >= 0x20 && u < 0x7f) return fmt::format("'{}'", c);
  return fmt::format("byte 0x{:02x}", u);
}

// Reads 32 hexadecimal digits, with hyphens exactly after the 8th, 12th, 16th
// and 20th digit when `hyphenated`.
Result<Uuid> parse_digits(std::string_view text, std::size_t offset, bool hyphenated) {
  static constexpr std::array<std::size_t, 4> kHyphens{8, 13, 18, 23};
  Uuid out;
  std::size_t digit = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (hyphenated &&
        (i == kHyphens[0] || i == kHyphens[1] || i == kHyphens[2] || i == kHyphens[3])) {
      if (c != '-') {
        return fail(fmt::format("invalid UUID: expected '-' at position {}, found {}",
                                offset + i + 1, describe_char(c)));
      }
      continue;
    }
    int v = hex_value(c);
    if (v < 0) {
      return fail(fmt::format("invalid UUID: invalid character {} at position {}", describe_char(c),
                              offset + i + 1));
    }
    auto& byte = out.bytes[digit / 2];
    byte = static_cast<std::uint8_t>(digit % 2 == 0 ? v << 4 : byte | v);
    ++digit;
  }
  return out;
}

}  // namespace

std::string Uuid::to_string() const {
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
    out += kHexDigits[bytes[i] >> 4];
    out += kHexDigits[bytes[i] & 0xf];
  }
  return out;
}

Result<Uuid> parse_uuid(std::string_view text) {
  static constexpr std::string_view kUrnPrefix = "urn:uuid:";
  switch (text.size()) {
    case 32:
      return parse_digits(text, 0, false);
    case 36:
      return parse_digits(text, 0, true);
    case 38:
      if (text.front() != '{' || text.back() != '}') {
        return fail("invalid UUID: a 38-character UUID must be enclosed in braces");
      }
      return parse_digits(text.substr(1, 36), 1, true);
    case 45:
      if (!starts_with_ignoring_ascii_case(text, kUrnPrefix)) {
        return fail("invalid UUID: a 45-character UUID must start with \"urn:uuid:\"");
      }
      return parse_digits(text.substr(kUrnPrefix.size()), kUrnPrefix.size(), true);
    default:
      return fail(
          fmt::format("invalid UUID length {}: expected 32, 36, 38 or 45 characters", text.size()));
  }
}

void secure_random_bytes(std::span<std::uint8_t> out) {
  while (!out.empty()) {
    int chunk =
        static_cast<int>(std::min<std::size_t>(out.size(), std::numeric_limits<int>::max()));
    if (RAND_bytes(out.data(), chunk) == 1) {
      out = out.subspan(static_cast<std::size_t>(chunk));
      continue;
    }
    // OpenSSL could not seed itself; the kernel's source is just as strong.
    ssize_t got = getrandom(out.data(), out.size(), 0);
    if (got > 0) {
      out = out.subspan(static_cast<std::size_t>(got));
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    std::fputs("the system's secure random source is unavailable\n", stderr);
    std::abort();
  }
}

Uuid new_uuid_v4() {
  Uuid u;
  secure_random_bytes(u.bytes);
  u.bytes[6] = static_cast<std::uint8_t>((u.bytes[6] & 0x0f) | 0x40);  // version 4
  u.bytes[8] = static_cast<std::uint8_t>((u.bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return u;
}

}  // namespace vantrell::core
