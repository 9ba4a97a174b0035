#include "client-core/error/slow_transfer.hpp"

namespace vantrell::core {

std::string debug_quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

std::string debug_text(const SlowTransfer& slow) {
  return "SlowTransfer(" + debug_quoted(slow.message) + ")";
}

Error slow_transfer_error(std::string message) {
  SlowTransfer payload{message};
  return Error(std::move(message)).with_payload(std::move(payload));
}

}  // namespace vantrell::core
