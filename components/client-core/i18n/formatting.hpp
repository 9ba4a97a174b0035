#pragma once

// Display forms of byte counts and local times.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantrell::core {

// "{n} B" below 1024; otherwise the value in KiB, MiB, GiB or TiB (the largest
// unit, which may exceed 1024) with one decimal place: "1.5 KiB", "1.0 MiB".
std::string format_byte_size(std::uint64_t bytes);

struct SizeParts {
  std::string number;     // one decimal place, a trailing ".0" removed: "512", "1.5", "2"
  std::string_view unit;  // B, KiB, MiB, GiB, TiB, PiB or EiB

  friend bool operator==(const SizeParts&, const SizeParts&) = default;
};

SizeParts size_parts(std::uint64_t bytes);

// Number and unit of size_parts joined by a space: "2 GiB", "512 B".
std::string format_size(std::uint64_t bytes);

// The instant `unix_seconds` in the local time zone, formatted with the
// strftime pattern; none for negative seconds or a time that cannot be
// represented.
std::optional<std::string> format_local_time(std::int64_t unix_seconds, std::string_view pattern);

}  // namespace vantrell::core
