#pragma once

// Small readers of the kernel's text tables (/proc, /sys) shared by the host
// network facts.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/error/error.hpp"

namespace vantrell::runtime {

// The whole file, at most `limit` bytes (a larger file is refused); the
// error carries the system error (is_not_found holds for a missing file).
core::Result<std::string> read_small_file(const std::filesystem::path& path,
                                          std::size_t limit = 8192);

// Lines split at line feeds, a carriage return before one dropped, no empty
// line after a final line feed.
std::vector<std::string_view> split_text_lines(std::string_view text);
// Fields separated by runs of ASCII white space.
std::vector<std::string_view> split_white_space(std::string_view text);
std::string_view trim_ascii(std::string_view text);

std::optional<int> hex_digit(char c);
// Hexadecimal with an optional leading "+", fitting 32 bits.
core::Result<std::uint32_t> parse_hex_u32(std::string_view text);
std::string number_format_message(std::string_view text);

// 1 to 64 bytes of ASCII letters, digits, "-", "." and "_"; not "." or "..".
bool is_interface_name(std::string_view name);

}  // namespace vantrell::runtime
