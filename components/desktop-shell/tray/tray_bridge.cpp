#include "desktop-shell/tray/tray_bridge.hpp"

namespace vantrell::shell {

bool same_nodes(const std::shared_ptr<const TrayNodes>& a,
                const std::shared_ptr<const TrayNodes>& b) {
  if (a == b) return true;
  if (!a || !b) return false;
  return *a == *b;
}

void TrayBridge::set_sink(TrayCommandSink sink) {
  std::deque<TrayCommand> waiting;
  std::lock_guard lock(sink_mutex_);
  sink_ = std::move(sink);
  if (!sink_) return;
  waiting.swap(waiting_);
  for (auto& command : waiting)
    sink_(std::move(command));
}

void TrayBridge::send(TrayCommand command) {
  std::lock_guard lock(sink_mutex_);
  if (sink_)
    sink_(std::move(command));
  else
    waiting_.push_back(std::move(command));
}

bool TrayBridge::click(std::int32_t id) {
  std::optional<TrayCommand> found;
  {
    std::lock_guard lock(table_mutex_);
    for (const auto& [item, command] : table_)
      if (item == id) found = command;
  }
  if (!found) return false;
  send(std::move(*found));
  return true;
}

void TrayBridge::replace_table(MenuTable table) {
  std::lock_guard lock(table_mutex_);
  table_ = std::move(table);
}

void TrayBridge::edit_table(const std::function<void(MenuTable&)>& edit) {
  std::lock_guard lock(table_mutex_);
  edit(table_);
}

MenuTable TrayBridge::table() const {
  std::lock_guard lock(table_mutex_);
  return table_;
}

TrayBridge& tray_bridge() {
  static TrayBridge bridge;
  return bridge;
}

}  // namespace vantrell::shell
