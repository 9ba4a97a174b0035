#pragma once

// Starting the core: a local engine goes from no core process to a core that
// runs as its child, answers on its controller and runs the configuration
// generated for it. The start is a pipeline of named stages, each recorded in
// the start-up record (startup_record.hpp):
//
//   prepare, inspect_host_network, reserve_controller_port,
//   reserve_direct_port, probe_mixed_port, generate_config, validate_config,
//   write_config, launch_core, check_controller
//
// and, for start_engine, restore_network_mode: the saved proxy mode (system
// proxy, TUN) or an active Claude protection is brought back once the core
// is up. The controller and direct-download ports are held by listening
// sockets from their reservation until just before the launch, so no other
// program takes them while the core checks the configuration.
//
// Every operation runs with the engine to itself.

#include <filesystem>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/config/global_override.hpp"
#include "client-core/config/port_reservation.hpp"
#include "client-core/config/runtime_config.hpp"
#include "client-core/config/settings.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/startup_record.hpp"

namespace vantrell::runtime {

struct Engine;

// The runtime configuration of a profile: its YAML, the settings, the
// profile's rule set in the settings (by id), the built-in flag and the
// loaded global override; `running` written over mode and TUN when given.
core::Result<std::string> generate_profile_config(
    std::string_view profile_yaml, const core::Settings& settings, std::string_view profile_id,
    bool builtin, const std::optional<core::GlobalOverride>& global_override,
    const std::optional<core::RunningState>& running = std::nullopt);

// The core's check of `text` with the engine's packaged core, secret and
// client log (validation.hpp).
boost::asio::awaitable<core::Result<void>> validate_config(Engine& engine,
                                                           std::filesystem::path runtime_dir,
                                                           std::string text,
                                                           bool global_override_mode);

// Whether a TCP listener can be bound on 127.0.0.1:`port` (it is closed at
// once). Failure: "无法绑定端口 " + port + "，请检查占用或系统端口限制" over the
// system error.
core::Result<void> probe_port_bindable(std::uint16_t port);

// A TCP listener bound on 127.0.0.1:`port` (SO_REUSEADDR, as the core's
// own); the system error when the port cannot be taken.
core::Result<core::TcpListener> listen_on_loopback(std::uint16_t port);

// The start pipeline, filling `record`; the caller writes the record.
boost::asio::awaitable<core::Result<void>> start_core(Engine& engine, StartupRecord& record);

// A start with a record of its own and no network-mode restore.
boost::asio::awaitable<core::Result<void>> start_core_with_record(Engine& engine);

// The start behind the control command `start`: start_core, then the
// network-mode restore; a failed restore stops the core again.
boost::asio::awaitable<core::Result<void>> start_engine(Engine& engine);

}  // namespace vantrell::runtime
