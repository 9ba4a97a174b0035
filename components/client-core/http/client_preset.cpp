#include "client-core/http/client_preset.hpp"

#include <chrono>

#include <fmt/format.h>

#ifndef VANTRELL_VERSION
#error "VANTRELL_VERSION must be defined by the build"
#endif

namespace vantrell::core {

using namespace std::chrono_literals;

http::HttpClientConfig http_client_builder(http::TrustedRoots roots) {
  http::HttpClientConfig config;
  config.roots = std::move(roots);
  return config;
}

http::TrustedRoots download_trusted_roots() {
  return http::TrustedRoots{.platform_store = true, .extra_pem = {}};
}

Result<http::HttpClientConfig> apply_download_route(http::HttpClientConfig config,
                                                    const DownloadRoute& route) {
  if (auto set = http::set_proxy(config, route.proxy); !set) {
    return std::unexpected(std::move(set.error()));
  }
  return config;
}

std::string program_user_agent() {
  return std::string("Vantrell/") + VANTRELL_VERSION;
}

Result<http::HttpClient> release_data_client(std::optional<std::string> proxy,
                                             http::TrustedRoots roots) {
  http::HttpClientConfig config = http_client_builder(std::move(roots));
  config.user_agent = program_user_agent();
  config.connect_timeout = 5s;
  config.total_timeout = 12s;
  config.redirects = http::follow_no_redirects();
  if (auto set = http::set_proxy(config, std::move(proxy)); !set) {
    return std::unexpected(std::move(set.error()));
  }
  return http::HttpClient::build(std::move(config));
}

std::vector<RouteClient> route_clients(const std::vector<DownloadRoute>& routes,
                                       http::TrustedRoots roots) {
  std::vector<RouteClient> out;
  out.reserve(routes.size());
  for (const DownloadRoute& route : routes) {
    out.push_back(RouteClient{release_data_client(route.proxy, roots), route.proxy, route.label});
  }
  return out;
}

Result<http::HttpClient> regional_test_client(std::uint16_t port, bool tls13,
                                              http::TrustedRoots roots) {
  http::HttpClientConfig config = http_client_builder(std::move(roots));
  if (auto set = http::set_proxy(config, fmt::format("http://127.0.0.1:{}", port)); !set) {
    return std::unexpected(std::move(set.error()));
  }
  config.redirects = http::follow_no_redirects();
  config.connect_timeout = 5s;
  config.total_timeout = 12s;
  config.pool_idle_timeout = 15s;
  // At most one idle connection per host: libcurl can only bound its cache as
  // a whole, and a bound of one keeps the rule for every host.
  config.max_idle_connections = 1;
  if (tls13) config.min_tls = http::TlsFloor::tls1_3;
  return http::HttpClient::build(std::move(config));
}

Result<RegionalClients> RegionalClients::create(std::uint16_t port, http::TrustedRoots roots) {
  auto standard = regional_test_client(port, false, roots);
  if (!standard) return std::unexpected(std::move(standard.error()));
  RegionalClients clients;
  clients.shared_ = std::make_shared<Shared>();
  clients.shared_->port = port;
  clients.shared_->roots = std::move(roots);
  clients.shared_->standard = std::move(*standard);
  return clients;
}

Result<http::HttpClient> RegionalClients::client(bool tls13) const {
  if (!tls13) return *shared_->standard;
  std::lock_guard lock(shared_->mutex);
  if (!shared_->tls13) {
    auto built = regional_test_client(shared_->port, true, shared_->roots);
    if (!built) return std::unexpected(std::move(built.error()));
    shared_->tls13 = std::move(*built);
  }
  return *shared_->tls13;
}

}  // namespace vantrell::core
