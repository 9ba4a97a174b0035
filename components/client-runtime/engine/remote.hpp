#pragma once

// The remote half of the engine. When another background (another desktop
// program, or the command-line daemon) already serves the data directory,
// the engine is opened remote: it keeps a control client to that background
// and a mirror of the background's `Meta`. Each operation then sends its
// control command instead of doing the work:
//
//   forward  forward_to_remote: the command, then "meta" applied to the
//            mirror (start, stop, mode, settings, ports, activate, ...);
//   ask      send_command_with_timeout on `engine.remote`: the background's
//            reply is the result, nothing refreshed (proxy, select,
//            tray-nodes, global-override-document, ...).
//
// Every exchange is bounded by the client's time limit (300 s for a remote
// engine: "deadline has elapsed" when it passes). Runs with the engine lock
// held, like every engine operation.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "client-core/control/protocol.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/open.hpp"
#include "client-runtime/engine/shared_engine.hpp"

namespace vantrell::runtime {

// The probe of open_engine: a remote engine when the background recorded in
// control.json answers "meta" (blocking form, time limit
// `options.remote_timeout`); none when no background is recorded, or when
// the recorded one does not answer and instance.lock is free (a stale
// record); the endpoint's refusal, or the failed request when the lock is
// held. Blocking.
core::Result<std::unique_ptr<Engine>> open_remote_engine(
    const EngineOptions& options, const std::filesystem::path& resources_dir);

// A remote engine mirroring `meta`, forwarding through `client`.
core::Result<std::unique_ptr<Engine>> remote_engine_from_meta(
    ControlClient client, core::control::Meta meta, const EngineOptions& options,
    const std::filesystem::path& resources_dir);

// Refreshes a remote engine's mirror: the measurements of `meta` joined to
// the recent ones, a controller client for its settings (its failure leaves
// the engine unchanged), then its settings, profiles, geodata, running flag
// and revision.
core::Result<void> apply_meta(Engine& engine, core::control::Meta meta);

// False on a local engine (the caller does the work). On a remote engine:
// sends `command`, then "meta", applies the reply and answers true; a
// transport error, an elapsed time limit or an error reply of either is the
// error.
boost::asio::awaitable<core::Result<bool>> forward_to_remote(Engine& engine,
                                                             core::control::Command command);

// forward_to_remote for an operation whose caller needs nothing back: the
// first error, or nothing.
boost::asio::awaitable<core::Result<void>> forward_done(Engine& engine,
                                                        core::control::Command command);

// The remote steps of the core's life cycle: "start" and "stop" forwarded,
// the proxy mode (TUN on or off) asked.
boost::asio::awaitable<core::Result<void>> forward_start(Engine& engine);
boost::asio::awaitable<core::Result<void>> forward_stop(Engine& engine);
boost::asio::awaitable<core::Result<void>> ask_proxy_mode(Engine& engine, core::ProxyMode mode);

// The remote half of the status poll: "snapshot" for the scope, its `meta`
// applied to the mirror, its status snapshot returned (with `sampled_at`
// now for the Connections scope). When the exchange fails and
// instance.lock turns out free, the background is gone and the mirror's
// core counts as stopped; the exchange's error is the result either way.
boost::asio::awaitable<core::Result<core::control::Snapshot>> poll_remote_status(
    Engine& engine, core::control::Scope scope, bool header);

// A long command of a remote engine: sent without the engine lock (the
// background works for as long as it takes), then, under the lock, "meta"
// applied to the mirror. None on a local engine (the caller does the work);
// else the command's result as its raw text. The first error is the result:
// the exchange's (transport, time limit or the background's error reply),
// then the refresh's.
boost::asio::awaitable<core::Result<std::optional<core::RawJson>>> forward_unlocked(
    const SharedEngine& shared, core::control::Command command);

// The remote half of a subscription import or update: false on a local
// engine; true once "import" was forwarded (forward_unlocked).
boost::asio::awaitable<core::Result<bool>> forward_import(const SharedEngine& shared,
                                                          core::control::command::Import import);

// A remote engine's failure line: "record-failure" with the message, sent
// in a task of its own; its reply and any error are dropped.
void forward_failure_line(const Engine& engine, std::string_view message);

// Selects `node` in the proxy group `group`: on a remote engine the command
// "select" is asked of the background; locally the Claude protection's lock
// ("Claude 保护已锁定当前节点，请先关闭保护再切换节点") and then the controller's
// selection. Does not start the core.
boost::asio::awaitable<core::Result<void>> select_node(Engine& engine, std::string group,
                                                       std::string node);

}  // namespace vantrell::runtime
