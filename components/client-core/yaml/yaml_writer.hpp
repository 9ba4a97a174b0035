#pragma once

// Writing a YamlValue as YAML text in block style (mappings and sequences one
// entry per line, two spaces per level, sequences under a mapping key at the
// key's indentation; empty collections as [] and {}), keys in their order.
//
// A value never changes its type on the way out. A string keeps the quoting
// it was read with. A string made in code is written plain only when no YAML
// 1.1 or 1.2 reader could take it for anything but a string ("yes", "0x1F",
// "1e3", "2001-12-14", "" and the like are quoted); a string read plain is
// written plain again whenever this reader reads it back as the same string,
// so that a subscription's own plain scalars reach the core as they were
// written. Strings with line breaks are written as literal blocks when that
// keeps them exact, and as double-quoted strings otherwise.

#include <cstddef>
#include <limits>
#include <string>

#include "client-core/error/error.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core {

struct YamlWriteOptions {
  // Bytes to set aside for the text before writing (its expected size).
  std::size_t size_hint = 0;
  // A text longer than this is not finished: the write fails with an error
  // carrying YamlTextTooLong.
  std::size_t max_bytes = std::numeric_limits<std::size_t>::max();
};

// The payload of a write stopped by YamlWriteOptions::max_bytes.
struct YamlTextTooLong {
  std::size_t limit = 0;
};

// Fails for text that is not valid UTF-8 (in a string, key or tag), for
// values nested deeper than kYamlMaxDepth and for a text beyond the limit.
// Tags are written in shorthand ("!custom", "!!binary") where that reads back
// as the same tag, else verbatim ("!<!a,b>").
Result<std::string> emit_yaml(const YamlValue& value, const YamlWriteOptions& options = {});
Result<std::string> emit_yaml(const YamlMapping& mapping, const YamlWriteOptions& options = {});

namespace yaml {
// The same text written by libyaml's emitter alone; emit_yaml writes most
// documents directly and must give the same bytes (the tests compare both).
Result<std::string> emit_yaml_with_libyaml(const YamlValue& value,
                                           const YamlWriteOptions& options = {});
}  // namespace yaml

}  // namespace vantrell::core
