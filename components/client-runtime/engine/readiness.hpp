#pragma once

// Whether a launched core really serves: its controller answers, it runs the
// runtime configuration the client generated (the mixed port, the TUN block
// prepared but off), and, without a Claude protection, its direct-download
// listener accepts connections. One call of check_controller is one attempt;
// the core start repeats it (core_start.hpp).

#include <cstdint>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/codec/json_value.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::runtime {

struct Engine;

// The version text of a "version" reply: its string member "version", else
// "未知".
std::string core_version_from(const core::JsonValue& reply);

// The four conditions on the core's "configs" reply: "mixed-port" is the
// integer `mixed_port`, and "tun" has "enable" false, "auto-route" true and
// "auto-detect-interface" true (JSON booleans).
bool check_runtime_configuration(const core::JsonValue& configs, std::uint16_t mixed_port);

// One readiness attempt. `stage` names the step reached ("version",
// "configs", "runtime_configuration", "direct_listener"); the caller sets it
// to "version" first and reads it when the attempt has ended. The version
// text, or the failing step's error with its causes.
boost::asio::awaitable<core::Result<std::string>> check_controller(Engine& engine,
                                                                   std::string& stage);

// check_controller bounded by `limit`; an attempt cut off fails with the
// time-limit error ("deadline has elapsed").
boost::asio::awaitable<core::Result<std::string>> check_controller_within(
    Engine& engine, std::string& stage, std::chrono::milliseconds limit);

// GET "version": the version text ("未知" without one); controller errors
// unchanged.
boost::asio::awaitable<core::Result<std::string>> read_core_version(Engine& engine);

}  // namespace vantrell::runtime
