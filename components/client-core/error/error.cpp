#include "client-core/error/error.hpp"

#include <fmt/format.h>

#include <cstring>

namespace vantrell::core {

Error Error::from_errno(int err) {
  return Error(fmt::format("{} (os error {})", std::strerror(err), err))
      .with_payload(std::error_code(err, std::generic_category()));
}

bool is_not_found(const Error& error) {
  const auto* code = error.payload<std::error_code>();
  return code && *code == std::errc::no_such_file_or_directory;
}

const Error& root_cause(const Error& error) {
  const Error* e = &error;
  while (e->cause())
    e = e->cause();
  return *e;
}

Error Error::from_error_code(const std::error_code& ec) {
  if (ec.category() == std::system_category() || ec.category() == std::generic_category()) {
    return from_errno(ec.value());
  }
  return Error(ec.message());
}

Error Error::context(std::string message) const& {
  Error outer(std::move(message));
  outer.node_->cause = std::make_shared<const Error>(*this);
  return outer;
}

Error Error::context(std::string message) && {
  Error outer(std::move(message));
  outer.node_->cause = std::make_shared<const Error>(std::move(*this));
  return outer;
}

Error Error::with_code(std::string code) && {
  ensure_unique();
  node_->code = std::move(code);
  return std::move(*this);
}

const std::string& Error::message() const {
  static const std::string empty;
  return node_ ? node_->message : empty;
}

std::string_view Error::code() const {
  for (const Node* n = node_.get(); n; n = n->cause ? n->cause->node_.get() : nullptr) {
    if (!n->code.empty()) return n->code;
  }
  return {};
}

std::string Error::chain_text() const {
  std::string out;
  for (const Node* n = node_.get(); n; n = n->cause ? n->cause->node_.get() : nullptr) {
    if (!out.empty()) out += ": ";
    out += n->message;
  }
  return out;
}

void Error::ensure_unique() {
  if (!node_) {
    node_ = std::make_shared<Node>();
  } else if (node_.use_count() > 1) {
    node_ = std::make_shared<Node>(*node_);
  }
}

}  // namespace vantrell::core
