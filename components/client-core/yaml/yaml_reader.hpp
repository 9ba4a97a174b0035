#pragma once

// Reading YAML text into a YamlValue: exactly one document, with aliases
// expanded and their expansion and the nesting depth limited, and repeated
// mapping keys refused unless the caller asks for the last one to win.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "client-core/yaml/yaml_events.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core {

// Sequences and mappings nest at most this deep (an alias counts with the
// depth of the node it stands for).
inline constexpr std::size_t kYamlMaxDepth = 256;
// At most this many alias uses per document, counting the aliases inside an
// anchored node once for every time that node is used.
inline constexpr std::size_t kYamlMaxAliasUses = 10000;
// At most this many nodes may come into being through aliases.
inline constexpr std::size_t kYamlMaxAliasNodes = 1000000;
// And at most this much scalar text: four times the largest subscription,
// so that a small document cannot stand for a huge one.
inline constexpr std::size_t kYamlMaxAliasBytes = 40 * 1024 * 1024;

enum class YamlDuplicateKeys : std::uint8_t {
  refuse,     // "duplicate key `K`" at the repeated key
  keep_last,  // the later value replaces the earlier one in its place
};

enum class YamlMergeKeys : std::uint8_t {
  // "<<" is a key like any other.
  keep,
  // Merge keys are resolved as the core's reader resolves them: a mapping's
  // own keys win over merged ones, earlier mappings of a list of merges over
  // later ones, and the merged entries take the merge key's place. A merge
  // value other than a mapping or a sequence of mappings fails with "the
  // value of a merge key must be a mapping or a sequence of mappings", a
  // second merge key with "duplicate key `<<`". A key "<<" that is no merge
  // key is kept, quoted for writing.
  resolve,
};

struct YamlReadOptions {
  YamlDuplicateKeys duplicate_keys = YamlDuplicateKeys::refuse;
  // Applies to values built as YamlValue; the fields of records read by
  // decode_yaml are matched by name, "<<" among them.
  YamlMergeKeys merge_keys = YamlMergeKeys::keep;
  // A text without any document (empty, or only comments and blank lines)
  // reads as null unless this is set; then it fails with
  // "the YAML text holds no document".
  bool refuse_empty = false;
  // The top level must be a mapping or null; anything else (a scalar, a
  // sequence, a tagged value) fails with
  // "the top level of the YAML document is not a mapping" at its start.
  bool mapping_or_null = false;
};

// Reads the one document of `text`. A second document fails with
// "the YAML text holds more than one document" at its start.
std::expected<YamlValue, YamlReadError> parse_yaml(std::string_view text,
                                                   const YamlReadOptions& options = {});

// As parse_yaml, for a document whose top level must be a mapping; anything
// else (an empty text included) fails with
// "the top level of the YAML document is not a mapping".
std::expected<YamlMapping, YamlReadError> parse_yaml_mapping(std::string_view text,
                                                             const YamlReadOptions& options = {});

}  // namespace vantrell::core
