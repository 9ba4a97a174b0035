#include "client-runtime/trust/status_text.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "client-runtime/trust/trusted.hpp"

namespace vantrell::runtime::trust {

namespace {

// Process status texts are a few kilobytes; this bound keeps a reader of an
// unexpected file from growing without end.
constexpr std::size_t kStatusLimit = 1 << 20;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

Checked<std::string> read_all(OwnedFd fd) {
  std::string text;
  char chunk[4096];
  for (;;) {
    ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_failure(errno));
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > kStatusLimit) return std::unexpected(system_failure(EFBIG));
  }
  return text;
}

}  // namespace

std::optional<std::string_view> status_line_rest(std::string_view status, std::string_view key) {
  std::size_t at = 0;
  while (at < status.size()) {
    std::size_t end = status.find('\n', at);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(at, end - at);
    if (line.starts_with(key)) return line.substr(key.size());
    at = end + 1;
  }
  return std::nullopt;
}

std::string_view trim_space(std::string_view text) {
  while (!text.empty() && is_space(text.front()))
    text.remove_prefix(1);
  while (!text.empty() && is_space(text.back()))
    text.remove_suffix(1);
  return text;
}

Checked<std::uint64_t> parse_unsigned(std::string_view text, int radix, int bits) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return refuse("cannot parse integer from empty string");
  const std::uint64_t limit = bits >= 64 ? UINT64_MAX : (std::uint64_t{1} << bits) - 1;
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : text) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (radix == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (radix == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return refuse("invalid digit found in string");
    if (digit >= radix) return refuse("invalid digit found in string");
    const auto r = static_cast<std::uint64_t>(radix);
    if (value > (limit - static_cast<std::uint64_t>(digit)) / r) overflow = true;
    if (!overflow) value = value * r + static_cast<std::uint64_t>(digit);
  }
  if (overflow) return refuse("number too large to fit in target type");
  return value;
}

Checked<std::string> read_small_file(const char* path) {
  OwnedFd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(system_failure(errno));
  return read_all(std::move(fd));
}

Checked<std::string> read_small_file_at(int dir, const char* name) {
  OwnedFd fd(::openat(dir, name, O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(system_failure(errno));
  return read_all(std::move(fd));
}

}  // namespace vantrell::runtime::trust
