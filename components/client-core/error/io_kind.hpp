#pragma once

// The kind names of system I/O errors as records report them ("NotFound",
// "ConnectionRefused", "TimedOut", ...), the names the stored records and the
// diagnostics have always used.

#include <string_view>
#include <system_error>

namespace vantrell::core {

// The kind of a system error: "Other" when the code is not an operating-system
// error number, "Uncategorized" for a number without a name of its own.
std::string_view io_error_kind_name(const std::error_code& code);

}  // namespace vantrell::core
