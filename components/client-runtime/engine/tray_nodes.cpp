#include "client-runtime/engine/tray_nodes.hpp"

#include <set>
#include <string>

#include "client-core/claude/active_route.hpp"
#include "client-core/claude/protection_record.hpp"
#include "client-core/controller/operations.hpp"
#include "client-runtime/control/client.hpp"
#include "client-runtime/engine/active_route.hpp"
#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace control = core::control;

asio::awaitable<core::Result<std::optional<control::Nodes>>> tray_nodes(Engine& engine) {
  if (engine_is_remote(engine)) {
    control::Command command = control::command::TrayNodes{};
    co_return co_await send_command_with_timeout<std::optional<control::Nodes>>(*engine.remote,
                                                                                std::move(command));
  }
  if (!core_running(engine)) co_return std::optional<control::Nodes>{};

  auto configs = co_await core::controller::controller_get<core::controller::ConfigStatus>(
      engine.controller, "configs");
  if (!configs) co_return std::unexpected(std::move(configs.error()));
  auto route = co_await load_header_route(engine);
  if (!route) co_return std::unexpected(std::move(route.error()));

  std::string name = core::canonical_policy_name(configs->mode, *route);
  std::set<std::string, std::less<>> visited;
  for (std::size_t step = 0; step < kTrayRouteSteps; ++step) {
    if (core::is_builtin_policy(name) || !visited.insert(name).second)
      co_return std::optional<control::Nodes>{};
    auto proxy = co_await core::controller::get_proxy(engine.controller, name);
    if (!proxy) co_return std::unexpected(std::move(proxy.error()));
    if (proxy->type.view() == "Selector" && !proxy->all.empty()) {
      control::Nodes nodes;
      nodes.group = name;
      nodes.selected = std::string(proxy->now.view());
      for (std::size_t i = 0; i < proxy->all.size() && i < kTrayNodeNames; ++i)
        nodes.names.emplace_back(proxy->all[i].view());
      nodes.total = proxy->all.size();
      nodes.locked = protection_set(engine.settings);
      co_return std::optional<control::Nodes>(std::move(nodes));
    }
    if (proxy->now.view().empty()) co_return std::optional<control::Nodes>{};
    name = std::string(proxy->now.view());
  }
  co_return std::optional<control::Nodes>{};
}

}  // namespace vantrell::runtime
