#include "client-runtime/trust/failure.hpp"

#include <cstring>

namespace vantrell::runtime::trust {

std::string Failure::text() const {
  std::string out;
  for (const std::string& part : chain) {
    if (!out.empty()) out += ": ";
    out += part;
  }
  return out;
}

std::unexpected<Failure> refuse(std::string message) {
  Failure f;
  f.chain.push_back(std::move(message));
  return std::unexpected(std::move(f));
}

Failure system_failure(int err) {
  Failure f;
  f.chain.push_back(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
  f.system_error = err;
  return f;
}

Failure with_message(Failure cause, std::string message) {
  cause.chain.insert(cause.chain.begin(), std::move(message));
  return cause;
}

}  // namespace vantrell::runtime::trust
