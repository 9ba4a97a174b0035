#pragma once

// A controller client of a running stand-in core.

#include "client-core/controller/client.hpp"
#include "stand_in.hpp"

namespace vantrell::core::controller {

inline ControllerClient stand_in_client(const vantrell::testing::StandInCore& core,
                                        BlockingPool& pool, ControllerTimeouts timeouts = {}) {
  return ControllerClient::create(core.controller_port(), core.secret(), pool, timeouts).value();
}

}  // namespace vantrell::core::controller
