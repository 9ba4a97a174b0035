#pragma once

// The desktop's tray side for the tests, on a private bus: a
// StatusNotifierWatcher that records the items that register and says
// whether a tray host is there, and what a tray host does with a registered
// item: read its properties and its menu (com.canonical.dbusmenu GetLayout)
// and click its entries.

#include <gio/gio.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "private_bus.hpp"

namespace vantrell::testing {

class FakeWatcher {
 public:
  FakeWatcher(const std::string& address, bool host);

  // The watcher's well-known name was taken.
  bool owned() const { return owned_; }
  void set_host(bool host);
  // The items that registered, as they named themselves.
  std::vector<std::string> items() const;

 private:
  FakeService service_;
  mutable std::mutex mutex_;
  bool host_;
  std::vector<std::string> items_;
  bool owned_ = false;
};

// One entry of a menu layout with what a tray host shows of it.
struct MenuNode {
  std::int32_t id = 0;
  std::string label;
  std::int32_t toggle_state = -1;
  bool enabled = true;
  std::vector<MenuNode> children;
};

// The first entry (depth first) with that label, or null.
const MenuNode* find_label(const MenuNode& node, const std::string& label);

// A property of the item (interface org.kde.StatusNotifierItem at
// /StatusNotifierItem of the bus name `item`); null when it cannot be read.
runtime::GVariantPtr item_property(FakeService& host, const std::string& item, const char* name);
// The item's whole menu, found through its "Menu" property; empty when it
// cannot be read.
MenuNode menu_layout(FakeService& host, const std::string& item);
// Whether the bus name (an item's connection) is still on the bus.
bool name_has_owner(FakeService& host, const std::string& name);
// A click on the menu entry `id`.
void click_menu(FakeService& host, const std::string& item, std::int32_t id);

}  // namespace vantrell::testing
