#pragma once

// The general error value of the program: a user-facing message (Chinese
// source text; the message catalogue translates it on display), optionally
// wrapped in context messages, optionally with a machine code and a typed
// payload that callers can recognise by type.

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

namespace vantrell::core {

class Error {
 public:
  Error() = default;
  explicit Error(std::string message) : node_(std::make_shared<Node>()) {
    node_->message = std::move(message);
  }
  Error(std::string code, std::string message) : Error(std::move(message)) {
    node_->code = std::move(code);
  }

  // The system error `err` (an errno value) in the form "strerror (os error N)",
  // carrying the error as a std::error_code payload so that callers can tell
  // its kind (see is_not_found()).
  static Error from_errno(int err);
  static Error from_error_code(const std::error_code& ec);

  // This error wrapped in a context message: the context becomes the outer
  // message and this error its cause.
  Error context(std::string message) const&;
  Error context(std::string message) &&;

  // Attaches a typed payload to the outermost message.
  template <class P>
  Error with_payload(P payload) && {
    ensure_unique();
    node_->payload = std::move(payload);
    return std::move(*this);
  }
  Error with_code(std::string code) &&;

  // The outermost message.
  const std::string& message() const;
  // The outermost machine code in the chain, or "" when none has one.
  std::string_view code() const;
  // The cause, or nullptr.
  const Error* cause() const { return node_ ? node_->cause.get() : nullptr; }
  // Every message of the chain joined with ": ", outermost first.
  std::string chain_text() const;

  // The first payload of type P in the chain, outermost first.
  template <class P>
  const P* payload() const {
    for (const Node* n = node_.get(); n; n = n->cause ? n->cause->node_.get() : nullptr) {
      if (const P* p = std::any_cast<P>(&n->payload)) return p;
    }
    return nullptr;
  }

  friend bool operator==(const Error& a, const Error& b) {
    return a.chain_text() == b.chain_text();
  }

 private:
  struct Node {
    std::string message;
    std::string code;
    std::any payload;
    std::shared_ptr<const Error> cause;
  };
  void ensure_unique();

  std::shared_ptr<Node> node_;
};

// True when the chain holds a system error "no such file or directory".
bool is_not_found(const Error& error);

// The innermost error of the chain (the error itself when it has no cause).
const Error& root_cause(const Error& error);

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}

}  // namespace vantrell::core
