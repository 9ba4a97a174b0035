#pragma once

// The commands the stand-in daemon answers (see README.md); everything else
// goes to the program's basic dispatcher.

#include <optional>

#include <boost/asio/awaitable.hpp>

#include "client-runtime/control/server.hpp"

namespace vantrell::testing {

class DaemonDispatcher : public runtime::ControlDispatcher {
 public:
  boost::asio::awaitable<core::Result<runtime::DispatchResult>> dispatch(
      core::control::Command command, runtime::SharedEngine engine, core::control::Owner owner,
      std::optional<core::WatchedFlagReceiver> cancel) override;
};

}  // namespace vantrell::testing
