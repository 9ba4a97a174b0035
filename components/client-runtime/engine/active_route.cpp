#include "client-runtime/engine/active_route.hpp"

#include <algorithm>

#include "client-core/claude/active_route.hpp"
#include "client-core/claude/protection_record.hpp"
#include "client-core/controller/client.hpp"
#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
using core::controller::ControllerClient;
using Route = std::vector<std::string>;

namespace {

struct HeaderRouteJob {
  Engine* engine;
  core::Result<std::string> operator()() const { return header_route(*engine); }
};

// GET proxies/NAME; none when the core knows no such proxy.
asio::awaitable<core::Result<std::optional<core::controller::Proxy>>> read_proxy(
    ControllerClient client, std::string name) {
  using namespace core::controller;
  core::Result<ControllerUrl> url = controller_url(client, {"proxies", name});
  if (!url) co_return std::unexpected(std::move(url.error()));
  core::Result<ControllerResponse> response = co_await send_get(client, std::move(*url));
  if (!response) co_return std::unexpected(std::move(response.error()));
  if (response->status() == 404) co_return std::optional<Proxy>();
  core::Result<ControllerResponse> checked = check_status(std::move(*response));
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  detail::DecodeReply<Proxy> decode;
  core::Result<Proxy> proxy =
      co_await read_controller_body<Proxy>(client, std::move(*checked), decode);
  if (!proxy) co_return std::unexpected(std::move(proxy.error()));
  co_return std::optional<Proxy>(std::move(*proxy));
}

// The walk through the controller, one read per name.
asio::awaitable<core::Result<std::optional<Route>>> walk_controller(ControllerClient client,
                                                                    std::string name) {
  Route route;
  if (name.empty()) co_return std::optional<Route>();
  for (std::size_t looked_up = 0;; ++looked_up) {
    if (looked_up == core::ACTIVE_ROUTE_MAX_HOPS) co_return std::optional<Route>();
    if (core::is_builtin_policy(name)) {
      route.push_back(std::move(name));
      co_return std::optional<Route>(std::move(route));
    }
    if (std::find(route.begin(), route.end(), name) != route.end())
      co_return std::optional<Route>();
    route.push_back(name);
    core::Result<std::optional<core::controller::Proxy>> proxy = co_await read_proxy(client, name);
    if (!proxy) co_return std::unexpected(std::move(proxy.error()));
    if (!*proxy) {
      if (route.size() >= 2) co_return std::optional<Route>(std::move(route));
      co_return std::optional<Route>();
    }
    if ((*proxy)->now.empty()) co_return std::optional<Route>(std::move(route));
    name = (*proxy)->now.str();
  }
}

}  // namespace

asio::awaitable<core::Result<std::string>> load_header_route(Engine& engine) {
  {
    std::lock_guard lock(engine.header_route.mutex);
    if (engine.header_route.value) co_return *engine.header_route.value;
  }
  HeaderRouteJob job{&engine};
  co_return co_await core::run_blocking(engine.pool, job);
}

asio::awaitable<core::Result<std::optional<Route>>> resolve_active_route(
    Engine& engine, std::string mode, const core::controller::ProxyMap& proxies) {
  if (const auto& protection = engine.settings.claude_protection)
    co_return std::optional<Route>(Route{protection->node});
  std::string entry;
  if (mode == "rule") {
    core::Result<std::string> header = co_await load_header_route(engine);
    if (!header) co_return std::unexpected(std::move(header.error()));
    entry = std::move(*header);
  }
  std::string start = core::canonical_policy_name(mode, entry);
  if (!proxies.empty()) co_return core::active_route_from_proxies(start, proxies);
  co_return co_await walk_controller(engine.controller, std::move(start));
}

}  // namespace vantrell::runtime
