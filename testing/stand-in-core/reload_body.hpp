#pragma once

// The body of a configuration reload (PUT configs): {"payload": YAML} or
// {"path": FILE}; either member may be missing or empty. The payload of a
// large configuration is megabytes of one JSON string, so the body is read
// with a parser that copies long strings in bulk.

#include <optional>
#include <string>
#include <string_view>

namespace stand_in {

struct ReloadBody {
  std::string payload;
  std::string path;
};

// None for a body that is not a JSON object, or whose "payload" or "path"
// is not a string.
std::optional<ReloadBody> read_reload_body(std::string_view body);

}  // namespace stand_in
