#pragma once

// The runtime configuration the saved settings give for the active profile,
// and its check by the core without applying anything.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

// The runtime configuration of the active profile from the saved settings
// ("尚未选择订阅" without one). Blocking: reads the profile and the override.
core::Result<std::string> effective_config_text(const Engine& engine);

// effective_config_text checked by the core as a candidate file; nothing is
// applied or written.
boost::asio::awaitable<core::Result<void>> check_config(Engine& engine);

}  // namespace vantrell::runtime
