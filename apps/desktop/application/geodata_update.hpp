#pragma once

// The update of the core's geodata (GeoIP, GeoSite, Country, ASN) to the
// newest published set, as host work: the engine downloads the set beside
// the one in use, proves the core accepts it, switches it in and restarts
// the core in its previous state, rolling back on any failure (a remote
// engine has its background do all of it). Its result returns as
// GeodataUpdateFinished.

#include <optional>

#include "desktop/application/application.hpp"

namespace vantrell::desktop {

// Yields GeodataUpdateFinished: none on success, else the error's whole
// chain, which is first written to the client log.
Task geodata_update_task(SharedEngine engine);

// GeodataUpdateFinished: the settings page's button is free again, the
// outcome is shown and the status refreshed; none: not that event.
std::optional<Task> handle_geodata_event(Application& app, AppEvent& event);

}  // namespace vantrell::desktop
