#include "client-core/detection/country_names.hpp"

#include <array>
#include <utility>

namespace vantrell::core {

namespace {
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kNames{{
    {"HK", "香港"},
    {"JP", "日本"},
    {"TW", "台湾"},
    {"US", "美国"},
}};
}  // namespace

std::optional<std::string_view> country_name_zh(std::string_view code) {
  if (code.size() != 2) return std::nullopt;
  char upper[2];
  for (std::size_t i = 0; i < 2; ++i) {
    char c = code[i];
    upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  const std::string_view key(upper, 2);
  for (const auto& [k, name] : kNames) {
    if (k == key) return name;
  }
  return std::nullopt;
}

}  // namespace vantrell::core
