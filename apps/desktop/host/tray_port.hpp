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
#include <variant>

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

// What a tray click asks of the host.
namespace tray_reaction {
struct ShowWindow {};
struct Quit {};
struct Nothing {};
}  // namespace tray_reaction
using TrayReaction = std::variant<tray_reaction::ShowWindow, tray_reaction::Quit,
                                  tray_reaction::Nothing, BackendRequest>;

// The routing items ask for their mode, the proxy items for theirs (TUN only
// while it is not on already), the node items for the node, the refresh item
// for the node list.
TrayReaction tray_command_reaction(const shell::TrayCommand& command,
                                   const std::optional<StatusSnapshot>& status);

}  // namespace vantrell::desktop
