#include "client-core/codec/content_reader.hpp"

#include <fmt/format.h>

namespace vantrell::core::codec {

Unexpected unexpected_of(const Content& c) {
  const auto& v = c.value;
  switch (v.index()) {
    case 0: return Unexpected::of(Unexpected::Kind::null);
    case 1: return Unexpected::of_bool(std::get<bool>(v));
    case 2: return Unexpected::of_unsigned(std::get<std::uint64_t>(v));
    case 3: return Unexpected::of_signed(std::get<std::int64_t>(v));
    case 4: return Unexpected::of_float(std::get<double>(v));
    case 5: return Unexpected::of_string(std::get<std::string>(v));
    case 6: return Unexpected::of(Unexpected::Kind::sequence);
    default: return Unexpected::of(Unexpected::Kind::map);
  }
}

std::string elements_expected(std::size_t count, std::string_view container) {
  if (count == 1) return fmt::format("1 element in {}", container);
  return fmt::format("{} elements in {}", count, container);
}

}  // namespace vantrell::core::codec
