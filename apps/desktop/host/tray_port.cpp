#include "desktop/host/tray_port.hpp"

#include <algorithm>
#include <utility>

namespace vantrell::desktop {

namespace {

class ShellTrayPort final : public TrayPort {
 public:
  explicit ShellTrayPort(shell::TrayConnection connection) : connection_(std::move(connection)) {}

  void update_menu(const std::optional<StatusSnapshot>& status, core::Language language,
                   bool after_command) override {
    connection_.publish_tray_state(tray_status_of(status), language, after_command);
  }

  void set_speed(const std::optional<StatusSnapshot>& status) override {
    connection_.set_tray_speeds(tray_rates_of(status));
  }

  void set_node_menu(TrayNodeMenu menu) override {
    connection_.set_tray_nodes(tray_nodes_of(menu));
  }

 private:
  shell::TrayConnection connection_;
};

}  // namespace

shell::TrayStatus tray_status_of(const std::optional<StatusSnapshot>& status) {
  if (!status) return {};
  return {.mode = status->mode,
          .system_proxy = status->system_proxy,
          .tun = status->tun,
          .running = status->running};
}

std::optional<shell::TrayRates> tray_rates_of(const std::optional<StatusSnapshot>& status) {
  if (!status) return std::nullopt;
  return shell::TrayRates{.upload = status->upload_rate, .download = status->download_rate};
}

std::shared_ptr<const shell::TrayNodes> tray_nodes_of(const TrayNodeMenu& menu) {
  if (menu.groups.empty()) return nullptr;
  const TrayNodeGroup& group = menu.groups.front();
  auto nodes = std::make_shared<shell::TrayNodes>();
  nodes->group = group.name;
  nodes->selected = group.selected.value_or(std::string());
  const std::size_t shown = std::min(group.nodes.size(), kTrayNodeLimit);
  nodes->nodes.assign(group.nodes.begin(),
                      group.nodes.begin() + static_cast<std::ptrdiff_t>(shown));
  nodes->total = group.nodes.size();
  nodes->locked = group.locked;
  return nodes;
}

std::shared_ptr<TrayPort> shell_tray_port(shell::TrayConnection connection) {
  return std::make_shared<ShellTrayPort>(std::move(connection));
}

namespace {

class ShellTrayStartup final : public TrayStartupPort {
 public:
  explicit ShellTrayStartup(shell::TrayHandle handle) : handle_(std::move(handle)) {}

  std::optional<std::variant<std::shared_ptr<TrayPort>, std::string>> poll() override {
    std::optional<shell::TrayEvent> event = shell::poll_tray_event(handle_);
    if (!event) return std::nullopt;
    if (auto* created = std::get_if<shell::TrayCreated>(&*event))
      return shell_tray_port(std::move(created->connection));
    return std::get<shell::TrayFailed>(*event).text;
  }

  core::JsonValue diagnostics() override { return shell::tray_startup_diagnostics_json(handle_); }

 private:
  shell::TrayHandle handle_;
};

}  // namespace

std::shared_ptr<TrayStartupPort> shell_tray_startup(shell::TrayHandle handle) {
  return std::make_shared<ShellTrayStartup>(std::move(handle));
}

TrayCommandEvent tray_command_event(const shell::TrayCommand& command) {
  namespace tc = shell::tray_command;
  struct Visitor {
    TrayCommandEvent operator()(const tc::ShowWindow&) const { return {.command = 0}; }
    TrayCommandEvent operator()(const tc::RoutingRule&) const { return {.command = 1}; }
    TrayCommandEvent operator()(const tc::RoutingGlobal&) const { return {.command = 2}; }
    TrayCommandEvent operator()(const tc::RoutingDirect&) const { return {.command = 3}; }
    TrayCommandEvent operator()(const tc::SystemProxy&) const { return {.command = 4}; }
    TrayCommandEvent operator()(const tc::Tun&) const { return {.command = 5}; }
    TrayCommandEvent operator()(const tc::ProxyOff&) const { return {.command = 6}; }
    TrayCommandEvent operator()(const tc::RefreshNodes&) const { return {.command = 7}; }
    TrayCommandEvent operator()(const tc::SelectNode& select) const {
      return {.command = 8, .group = select.group, .node = select.node};
    }
    TrayCommandEvent operator()(const tc::Quit&) const { return {.command = 9}; }
  };
  return std::visit(Visitor{}, command);
}

}  // namespace vantrell::desktop
