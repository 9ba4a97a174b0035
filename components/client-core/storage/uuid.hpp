#pragma once

// UUIDs: the ids of profiles and rules, and the controller secret. Secrets and
// ids are drawn from the system's cryptographic random source only.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "client-core/error/error.hpp"

namespace vantrell::core {

struct Uuid {
  std::array<std::uint8_t, 16> bytes{};

  // The 36-character hyphenated form in lower case (8-4-4-4-12).
  std::string to_string() const;

  friend bool operator==(const Uuid&, const Uuid&) = default;
};

// Reads a UUID in one of its four usual text forms: 32 hexadecimal digits,
// the hyphenated 8-4-4-4-12 form, that form in braces, or that form behind
// the prefix "urn:uuid:" (prefix in any letter case). Hexadecimal digits may
// be of either case. The error names what was wrong (technical English text,
// meant as the cause of a user-facing message).
Result<Uuid> parse_uuid(std::string_view text);

// A random version-4 UUID.
Uuid new_uuid_v4();

// Fills `out` from the cryptographic random source. The program stops when
// that source fails: no secret or id may come from anything weaker.
void secure_random_bytes(std::span<std::uint8_t> out);

}  // namespace vantrell::core
