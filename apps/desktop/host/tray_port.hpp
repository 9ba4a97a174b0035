#pragma once

// The running tray as the application controller sees it (`TrayPort`), over
// the desktop shell's `TrayConnection`, and what the host does with a tray
// click. The controller's records are put into the tray's own here:
//
// - the status: routing mode, system proxy, TUN and running go to
//   `publish_tray_state`; the traffic rates to `set_tray_speeds`;
// - the node menu (`TrayNodeMenu`, the selectable groups of the reply) to the
//   one group the tray shows (`TrayNodes`): the first group of the menu (the
//   current route's), its node names in order cut to the tray's 200, `total`
//   the group's full count, `selected` its selection (empty: nothing
//   checked), `locked` as the group says; a menu without groups clears the
//   tray's node list.

#include <cstddef>
#include <memory>
#include <optional>

#include "desktop-shell/tray/tray_startup.hpp"
#include "desktop-shell/tray/tray_types.hpp"
#include "desktop/application/reply.hpp"
#include "desktop/application/requests.hpp"
#include "desktop/application/services.hpp"
#include "desktop/application/status.hpp"

namespace vantrell::desktop {

inline constexpr std::size_t kTrayNodeLimit = 200;

shell::TrayStatus tray_status_of(const std::optional<StatusSnapshot>& status);
// The status's traffic; none without a status.
std::optional<shell::TrayRates> tray_rates_of(const std::optional<StatusSnapshot>& status);
// The group the tray shows; none when the menu has no group.
std::shared_ptr<const shell::TrayNodes> tray_nodes_of(const TrayNodeMenu& menu);

std::shared_ptr<TrayPort> shell_tray_port(shell::TrayConnection connection);

// The tray start-up until it reports, over the shell's start-up handle: the
// running tray (as a TrayPort) or the failure's text.
std::shared_ptr<TrayStartupPort> shell_tray_startup(shell::TrayHandle handle);

// A tray click as the controller's event: its command number, with the group
// and node of a node item.
TrayCommandEvent tray_command_event(const shell::TrayCommand& command);

}  // namespace vantrell::desktop
