#pragma once

// The process-wide link from tray clicks to the desktop host: the menu table
// (menu item id to command) and the host's command sink. Commands clicked
// before the host installs its sink wait in the bridge and are handed over
// when it does. Clicks arrive on the tray thread; the sink must not block
// (the host posts the command to its own loop).

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "desktop-shell/tray/tray_types.hpp"

namespace vantrell::shell {

using TrayCommandSink = std::function<void(TrayCommand)>;
using MenuTable = std::vector<std::pair<std::int32_t, TrayCommand>>;

class TrayBridge {
 public:
  // Installs (or, with an empty function, removes) the host's sink and hands
  // it what waited.
  void set_sink(TrayCommandSink sink);
  // Sends a command to the sink, or keeps it until there is one.
  void send(TrayCommand command);
  // Looks the menu item up in the table and sends its command; ids not in
  // the table are ignored. Whether the id was found.
  bool click(std::int32_t id);

  // Replaces the whole table (a menu was built).
  void replace_table(MenuTable table);
  // Changes the table under its lock (a node submenu is rebuilt).
  void edit_table(const std::function<void(MenuTable&)>& edit);
  MenuTable table() const;

 private:
  mutable std::mutex table_mutex_;
  MenuTable table_;
  std::mutex sink_mutex_;
  TrayCommandSink sink_;
  std::deque<TrayCommand> waiting_;
};

// The program's bridge, created on first use.
TrayBridge& tray_bridge();

}  // namespace vantrell::shell
