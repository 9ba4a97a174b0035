#pragma once

// What the Claude protection adds to the runtime configuration.
//
// For now this is the entry the configuration builder calls, with the checks
// that come before any change: without a protection the document is left
// exactly as it is; with one, the record is validated and must belong to the
// active profile. Writing the protection's group, rules and DNS policy into
// the document belongs to the protection module and fills in this entry
// without changing its call.

#include <string_view>

#include "client-core/error/error.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core {

struct Settings;

// Returns at once when `settings.claude_protection` is absent. Otherwise the
// record's own check fails with its message, and a protection of another
// profile with "请先关闭 Claude 保护再切换订阅".
Result<void> protection_config(YamlMapping& document, const Settings& settings);

// Whether the domain is one of the protection's own service domains or lies
// under one, ignoring ASCII case (trailing dots removed).
bool is_protection_domain(std::string_view domain);

}  // namespace vantrell::core
