#pragma once

// A small YAML tree read with libyaml: enough for the stand-in to read the
// runtime configuration it is given (anchors, aliases and merge keys
// included). Mapping members keep their order.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace stand_in {

struct YamlNode {
  enum class Kind { null, scalar, sequence, mapping };
  Kind kind = Kind::null;
  std::string value;    // scalar text
  bool quoted = false;  // a quoted scalar is always text
  std::vector<YamlNode> items;
  std::vector<std::pair<std::string, YamlNode>> members;
  std::size_t line = 0;  // 1-based

  bool is_null() const { return kind == Kind::null; }
  bool is_scalar() const { return kind == Kind::scalar; }
  bool is_sequence() const { return kind == Kind::sequence; }
  bool is_mapping() const { return kind == Kind::mapping; }

  // The member `key` of a mapping, or nullptr.
  const YamlNode* get(std::string_view key) const;
  // A scalar as text (numbers and booleans included), or none.
  std::optional<std::string> text() const;
  // The same without a copy: the scalar's text, or nullptr.
  const std::string* scalar_text() const { return kind == Kind::scalar ? &value : nullptr; }
  std::optional<long long> integer() const;
  std::optional<bool> boolean() const;
};

struct YamlError {
  std::string message;
};

// The first document of `text`; an empty document reads as null.
std::variant<YamlNode, YamlError> parse_yaml(std::string_view text);

}  // namespace stand_in
