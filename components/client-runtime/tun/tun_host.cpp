#include "client-runtime/tun/tun_host.hpp"

#include <unistd.h>

namespace vantrell::runtime {

uid_t TunHost::effective_uid() const {
  return euid ? *euid : ::geteuid();
}

core::Result<std::string> TunHost::own_executable() const {
  if (executable) return *executable;
  return to_result(trust::own_executable());
}

core::Error to_error(const trust::Failure& failure) {
  if (failure.chain.empty()) return core::Error();
  // The innermost text is the system error itself when there is one, so
  // that callers can still tell its kind.
  core::Error error = failure.system_error ? core::Error::from_errno(*failure.system_error)
                                           : core::Error(failure.chain.back());
  for (auto it = failure.chain.rbegin() + 1; it != failure.chain.rend(); ++it)
    error = std::move(error).context(*it);
  return error;
}

}  // namespace vantrell::runtime
