#pragma once

// The entry of every event: `dispatch_app_event` hands the event to
// `handle_app_event`, the application's whole reaction to it, and adds the
// host's own follow-ups (the host-network inspection when due and the
// notice expiry timer when the notice changed). The host loop starts the
// returned task and then publishes the presentation once.
//
// Handlers never wait and never call the engine: what has to wait is the
// returned task, and engine work is a BackendRequest.

#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// How long a host-network inspection stays fresh.
inline constexpr std::chrono::seconds kHostNetworkRefreshPeriod{30};

Task dispatch_app_event(Application& app, AppEvent event);

// The arms by event kind; an event without an arm is discarded.
Task handle_app_event(Application& app, AppEvent event);

// "core_ready": the backend start ended.
Task on_core_ready(Application& app, CoreReady ready);

// The host-network inspection result: kept only when its revision is still
// current.
void store_host_network_result(HostNetwork& network, std::uint64_t revision,
                               core::JsonValue result);

}  // namespace vantrell::desktop
