#pragma once

// The values that pass between the desktop host and the tray: the commands a
// click asks of the host, the node list of the current route's selectable
// group, and the state the host publishes for the icon and the menu.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "client-core/i18n/language.hpp"

namespace vantrell::shell {

namespace tray_command {
struct ShowWindow {
  friend bool operator==(const ShowWindow&, const ShowWindow&) = default;
};
struct RoutingRule {
  friend bool operator==(const RoutingRule&, const RoutingRule&) = default;
};
struct RoutingGlobal {
  friend bool operator==(const RoutingGlobal&, const RoutingGlobal&) = default;
};
struct RoutingDirect {
  friend bool operator==(const RoutingDirect&, const RoutingDirect&) = default;
};
struct SystemProxy {
  friend bool operator==(const SystemProxy&, const SystemProxy&) = default;
};
struct Tun {
  friend bool operator==(const Tun&, const Tun&) = default;
};
struct ProxyOff {
  friend bool operator==(const ProxyOff&, const ProxyOff&) = default;
};
struct RefreshNodes {
  friend bool operator==(const RefreshNodes&, const RefreshNodes&) = default;
};
struct SelectNode {
  std::string group;
  std::string node;
  friend bool operator==(const SelectNode&, const SelectNode&) = default;
};
struct Quit {
  friend bool operator==(const Quit&, const Quit&) = default;
};
}  // namespace tray_command

using TrayCommand =
    std::variant<tray_command::ShowWindow, tray_command::RoutingRule, tray_command::RoutingGlobal,
                 tray_command::RoutingDirect, tray_command::SystemProxy, tray_command::Tun,
                 tray_command::ProxyOff, tray_command::RefreshNodes, tray_command::SelectNode,
                 tray_command::Quit>;

// The node list of one manually selectable group (the engine's tray_nodes).
struct TrayNodes {
  std::string group;
  std::string selected;
  std::vector<std::string> nodes;  // at most 200, in the group's order
  std::uint64_t total = 0;         // the group's full node count
  bool locked = false;             // the Claude protection holds the node
  friend bool operator==(const TrayNodes&, const TrayNodes&) = default;
};

struct TrayRates {
  std::uint64_t upload = 0;    // bytes per second
  std::uint64_t download = 0;  // bytes per second
  friend bool operator==(const TrayRates&, const TrayRates&) = default;
};

// What the host publishes; the tray thread applies the newest one.
struct TrayState {
  std::optional<TrayRates> rates;          // only while the tray speed setting is on
  std::string mode;                        // "rule", "global" or "direct"
  std::shared_ptr<const TrayNodes> nodes;  // absent until loaded and while the core is stopped
  core::Language language = core::Language::chinese;
  bool system_proxy = false;
  bool tun = false;
  bool running = false;
};

// The part of the host's status that publish_tray_state copies.
struct TrayStatus {
  std::string mode;
  bool system_proxy = false;
  bool tun = false;
  bool running = false;
  friend bool operator==(const TrayStatus&, const TrayStatus&) = default;
};

// Whether two node lists show the same thing (the same shared list counts as
// equal without a look inside).
bool same_nodes(const std::shared_ptr<const TrayNodes>& a,
                const std::shared_ptr<const TrayNodes>& b);

}  // namespace vantrell::shell
