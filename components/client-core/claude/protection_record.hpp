#pragma once

// The checks of a stored protection record before the settings accept it.

#include <string_view>

#include "client-core/config/protection.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core {

// True for the core's built-in policies DIRECT, REJECT, REJECT-DROP and PASS
// (exact case).
bool is_builtin_policy(std::string_view name);

// Checks every part of the record in a fixed order and returns the first
// problem. It does not compare the record with the rest of the settings.
Result<void> validate_protection_record(const Protection& protection);

}  // namespace vantrell::core
