#pragma once

// The payload of a download stopped for being too slow ("下载持续低于 32 KiB/s",
// "下载速度持续下降"), so that the retry rule can recognise it by kind.

#include <string>
#include <string_view>

#include "client-core/error/error.hpp"

namespace vantrell::core {

struct SlowTransfer {
  std::string message;
  friend bool operator==(const SlowTransfer&, const SlowTransfer&) = default;
};

// `text` in double quotes, with each double quote, backslash and line break
// escaped by a backslash (a line break as "\n").
std::string debug_quoted(std::string_view text);

// "SlowTransfer(" + the quoted message + ")".
std::string debug_text(const SlowTransfer& slow);

// The error with the message and the SlowTransfer payload.
Error slow_transfer_error(std::string message);

}  // namespace vantrell::core
