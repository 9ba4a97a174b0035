#pragma once

// The error value of the privileged programs and of the install-tree checks
// they share with the desktop program: a message and the texts of its
// causes, outermost first. The launcher links nothing but the C library and
// libcap, so this stands apart from the program's general error type; the
// desktop program converts it (tun/trust_error.hpp).

#include <expected>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrell::runtime::trust {

struct Failure {
  // The message first, then each cause's text.
  std::vector<std::string> chain;
  // The errno of a system error at the end of the chain.
  std::optional<int> system_error;

  // The message followed by ": " and each cause's text.
  std::string text() const;
};

template <class T>
using Checked = std::expected<T, Failure>;

// A failure with a message of its own.
std::unexpected<Failure> refuse(std::string message);
// The system error `err` as "strerror (os error N)".
Failure system_failure(int err);
// `cause` under the message `message`.
Failure with_message(Failure cause, std::string message);

}  // namespace vantrell::runtime::trust
