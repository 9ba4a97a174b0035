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

TrayReaction tray_command_reaction(const shell::TrayCommand& command,
                                   const std::optional<StatusSnapshot>& status) {
  namespace tc = shell::tray_command;
  struct Visitor {
    const std::optional<StatusSnapshot>& status;
    TrayReaction operator()(const tc::ShowWindow&) const { return tray_reaction::ShowWindow{}; }
    TrayReaction operator()(const tc::RoutingRule&) const {
      return BackendRequest(request::SetRoutingMode{"rule"});
    }
    TrayReaction operator()(const tc::RoutingGlobal&) const {
      return BackendRequest(request::SetRoutingMode{"global"});
    }
    TrayReaction operator()(const tc::RoutingDirect&) const {
      return BackendRequest(request::SetRoutingMode{"direct"});
    }
    TrayReaction operator()(const tc::SystemProxy&) const {
      return BackendRequest(request::SetProxyMode{1});
    }
    TrayReaction operator()(const tc::Tun&) const {
      if (status && status->tun) return tray_reaction::Nothing{};
      return BackendRequest(request::SetProxyMode{2});
    }
    TrayReaction operator()(const tc::ProxyOff&) const {
      return BackendRequest(request::SetProxyMode{0});
    }
    TrayReaction operator()(const tc::RefreshNodes&) const {
      return BackendRequest(request::LoadTrayNodes{});
    }
    TrayReaction operator()(const tc::SelectNode& select) const {
      return BackendRequest(request::SelectNode{select.group, select.node});
    }
    TrayReaction operator()(const tc::Quit&) const { return tray_reaction::Quit{}; }
  };
  return std::visit(Visitor{status}, command);
}

}  // namespace vantrell::desktop
