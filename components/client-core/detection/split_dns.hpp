#pragma once

// The check of one per-domain DNS entry that a protection record keeps.

#include "client-core/config/protection.hpp"

namespace vantrell::core {

// True when `domain` is 1 to 253 bytes whose dot-separated parts are each at
// most 63 ASCII letters, digits, "-" or "_"; there are 1 to 16 servers, none
// unspecified and none multicast; and the interface, when given, is 1 to 32
// ASCII letters and digits.
bool validate_split_dns(const SplitDns& entry);

}  // namespace vantrell::core
