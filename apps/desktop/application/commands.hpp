#pragma once

// The desktop host's execution of its own backend requests: the same road
// as the control dispatcher's commands. `execute_command` runs one request
// on the engine and gathers, under the same engine lock, everything the
// presentation needs afterwards (settings, profiles, the status of the page
// shown, the tray's node list, the rules page's document), so that the host
// redraws from one consistent reply. Subscription imports and updates
// download before the lock is taken.
//
// `run_request` is the per-kind work under the lock: the protection gate,
// the engine operation, and the notice in the display language.

#include <string>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"
#include "client-core/i18n/language.hpp"
#include "client-runtime/engine/engine.hpp"
#include "desktop/application/reply.hpp"
#include "desktop/application/requests.hpp"
#include "desktop/application/services.hpp"

namespace vantrell::desktop {

// The engine revision is bumped before these run.
bool is_network_affecting(const BackendRequest& request);
// The tray's node list is rebuilt after these.
bool is_route_affecting(const BackendRequest& request);

// One request under the engine lock; `precomputed` is the outcome of an
// import or update that ran before the lock. The notice, possibly empty.
boost::asio::awaitable<core::Result<std::string>> run_request(
    const BackendRequest& request, runtime::Engine& engine,
    std::optional<core::Result<std::string>> precomputed, core::Language language,
    PlatformServices& platform);

// The whole request: exactly one reply, never a failure of its own.
boost::asio::awaitable<BackendReply> execute_command(RequestInput input,
                                                     std::shared_ptr<PlatformServices> platform);

// The status record of the control protocol as the host keeps it.
StatusSnapshot status_view(const core::control::Snapshot& snapshot);

}  // namespace vantrell::desktop
