#pragma once

// A strict, small JSON reader for the one reply the DNS helper reads (`ip
// -json`): the launcher links no JSON library. Values nest at most 64 deep.

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client-runtime/trust/failure.hpp"

namespace vantrell::launcher {

struct JsonNode {
  enum class Type { null, boolean, number, string, array, object };
  Type type = Type::null;
  std::string text;  // a string's value
  std::vector<JsonNode> items;
  std::vector<std::pair<std::string, JsonNode>> members;

  const JsonNode* at(std::size_t index) const;
  const JsonNode* member(std::string_view key) const;
};

// One JSON value with nothing but white space around it. Failures read
// "invalid JSON at byte N: ...".
runtime::trust::Checked<JsonNode> parse_json(std::string_view text);

}  // namespace vantrell::launcher
