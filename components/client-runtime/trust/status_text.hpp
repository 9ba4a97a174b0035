#pragma once

// Reading the kernel's process status text (/proc/<pid>/status) and the
// capability facts TUN mode is about, shared by the launcher, the DNS helper
// and the desktop program's checks.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "client-runtime/trust/failure.hpp"

namespace vantrell::runtime::trust {

// CAP_NET_ADMIN (12) and CAP_NET_RAW (13).
inline constexpr int kCapNetAdmin = 12;
inline constexpr int kCapNetRaw = 13;
inline constexpr std::uint64_t kTunCapabilities = 0x3000;

inline bool holds_tun_capabilities(std::uint64_t set) {
  return (set & kTunCapabilities) == kTunCapabilities;
}

// The launcher's file capabilities after authorisation: "security.capability"
// in the kernel's revision-2 layout, effective flag set, permitted
// CAP_NET_ADMIN and CAP_NET_RAW, nothing inheritable.
inline constexpr char kCapabilityAttribute[] = "security.capability";
inline constexpr std::array<unsigned char, 20> kTunCapabilityRecord = {
    0x01, 0x00, 0x00, 0x02, 0x00, 0x30, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The rest of the first line that starts with `key` ("Uid:", "CapEff:"), or
// none.
std::optional<std::string_view> status_line_rest(std::string_view status, std::string_view key);

// White space trimmed from both ends.
std::string_view trim_space(std::string_view text);

// An unsigned number in `radix` (10 or 16) of at most `bits` bits; one
// leading "+" allowed. Failures carry the parser's own message: "cannot
// parse integer from empty string", "invalid digit found in string",
// "number too large to fit in target type".
Checked<std::uint64_t> parse_unsigned(std::string_view text, int radix, int bits = 64);

// The whole of a small file of the kernel (a /proc status text).
Checked<std::string> read_small_file(const char* path);
Checked<std::string> read_small_file_at(int dir, const char* name);

}  // namespace vantrell::runtime::trust
