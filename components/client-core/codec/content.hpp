#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vantrell::core::codec {

// A JSON value buffered by a tagged or untagged union reader before it knows
// which variant to read. Unlike JsonValue it keeps the members of an object in
// their original order, repeated keys included, so that the variant's record
// reader can still refuse a repeated key.
struct Content {
  struct Null {};
  using Seq = std::vector<Content>;
  using Map = std::vector<std::pair<std::string, Content>>;
  std::variant<Null, bool, std::uint64_t, std::int64_t, double, std::string, Seq, Map> value;
};

}  // namespace vantrell::core::codec
