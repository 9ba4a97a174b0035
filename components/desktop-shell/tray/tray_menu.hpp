#pragma once

// The tray's icon and menu as plain data: what the status-notifier item and
// the menu show (labels, enabled and check states, the node submenu), built
// once per tray and changed by each published TrayState. The D-Bus side
// (status_notifier) only exports this model and reports what changed.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client-core/i18n/language.hpp"
#include "desktop-shell/tray/tray_bridge.hpp"
#include "desktop-shell/tray/tray_types.hpp"

namespace vantrell::shell {

inline constexpr std::size_t kTrayNodeItemLimit = 200;

struct MenuItem {
  std::string label;
  bool enabled = true;
  bool checkable = false;  // a check item
  bool checked = false;
  bool submenu = false;
  std::vector<std::int32_t> children;
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};

// The root of the menu has id 0; the items' ids are assigned here.
struct TrayMenuIds {
  std::int32_t show = 0, routing = 0, rule = 0, global = 0, direct = 0;
  std::int32_t proxy = 0, system_proxy = 0, tun = 0, off = 0;
  std::int32_t nodes = 0, speed = 0, quit = 0;
};

struct TrayModel {
  std::map<std::int32_t, MenuItem> items;
  TrayMenuIds ids;
  std::int32_t next_id = 1;
  std::uint32_t revision = 1;
  core::Language language = core::Language::chinese;
  // What the node submenu shows; `nodes_built` once it was rebuilt.
  std::shared_ptr<const TrayNodes> shown_nodes;
  bool nodes_built = false;
  std::vector<std::int32_t> node_items;  // the node check items, in order
  // The icon: image 0 (proxy off), 1 (system proxy) or 2 (TUN); title and tooltip.
  int image = 0;
  std::string title = "Vantrell";
  std::string tooltip = "Vantrell";
};

// What one apply changed, for the signals of the item and the menu.
struct TrayChanges {
  bool image = false;
  bool title = false;
  bool tooltip = false;
  std::vector<std::int32_t> items;  // items whose properties changed
  bool layout = false;              // the node submenu was rebuilt
};

// The menu in its first state, in `language`; its commands replace the
// bridge's table.
TrayModel build_tray_menu(core::Language language, TrayBridge& bridge);

// Applies the newest published state.
TrayChanges apply_tray_state(TrayModel& model, const TrayState& state, TrayBridge& bridge);

// Below 1 MiB/s whole KiB ("512K/s"), else MiB with one decimal ("1.5M/s").
std::string format_rate(std::uint64_t bytes_per_second);
// "↑ {}  ↓ {}".
std::string rates_text(const TrayRates& rates);

}  // namespace vantrell::shell
