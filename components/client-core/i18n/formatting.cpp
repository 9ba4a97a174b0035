#include "client-core/i18n/formatting.hpp"

#include <array>
#include <ctime>

#include <fmt/format.h>

namespace vantrell::core {

namespace {

// One decimal place, rounded from the exact binary value with ties to even.
std::string one_decimal(double value) {
  return fmt::format("{:.1f}", value);
}

}  // namespace

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static constexpr std::array<std::string_view, 4> kUnits{"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  return one_decimal(value) + " " + std::string(kUnits[unit]);
}

SizeParts size_parts(std::uint64_t bytes) {
  static constexpr std::array<std::string_view, 7> kUnits{"B",   "KiB", "MiB", "GiB",
                                                          "TiB", "PiB", "EiB"};
  if (bytes < 1024) return {fmt::format("{}", bytes), kUnits[0]};
  double value = static_cast<double>(bytes);
  std::size_t unit = 0;
  while (value >= 1024.0 && unit + 1 < kUnits.size()) {
    value /= 1024.0;
    ++unit;
  }
  std::string number = one_decimal(value);
  if (number.ends_with(".0")) number.resize(number.size() - 2);
  return {std::move(number), kUnits[unit]};
}

std::string format_size(std::uint64_t bytes) {
  SizeParts parts = size_parts(bytes);
  return parts.number + " " + std::string(parts.unit);
}

std::optional<std::string> format_local_time(std::int64_t unix_seconds, std::string_view pattern) {
  if (unix_seconds < 0) return std::nullopt;
  const std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  // Picks up a changed time zone (TZ or the system's zone file) on every call.
  tzset();
  if (!localtime_r(&t, &tm)) return std::nullopt;
  const std::string format(pattern);
  if (format.empty()) return std::string();
  std::string out(64 + format.size() * 8, '\0');
  for (int attempt = 0; attempt < 4; ++attempt) {
    const std::size_t n = std::strftime(out.data(), out.size(), format.c_str(), &tm);
    if (n > 0) {
      out.resize(n);
      return out;
    }
    out.resize(out.size() * 4);
  }
  return std::nullopt;
}

}  // namespace vantrell::core
