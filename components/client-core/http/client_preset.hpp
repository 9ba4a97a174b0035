#pragma once

// The one preset every HTTP client of the program starts from, the route
// setting of a download attempt, and the clients built on them: the release
// data client per download route and the client of the regional
// availability tests with its shared TLS 1.3 variant.
//
// TLS: server certificates are verified against the compiled-in roots
// (builtin_root_certificates) with standard path validation and host name
// checks, no revocation lists. The platform's certificate store is added only
// where a caller asks for it: the self-update, subscription and geodata
// downloads do (download_trusted_roots()); every other client trusts the
// compiled-in roots alone.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/download/routes.hpp"
#include "client-core/error/error.hpp"
#include "client-core/http/http_client.hpp"

namespace vantrell::core {

// The preset: the client's defaults with the roots of `roots` (by default the
// compiled-in roots alone). Callers set proxy, limits, redirects and user
// agent on the configuration and build it.
http::HttpClientConfig http_client_builder(http::TrustedRoots roots = {});

// The roots of the downloads (subscriptions, release data, update packages,
// geodata): the compiled-in roots and the platform's store.
http::TrustedRoots download_trusted_roots();

// Switches off proxies from the environment and sends every request of every
// scheme through the route's proxy, when it has one; an address the client
// refuses as a proxy is the error.
Result<http::HttpClientConfig> apply_download_route(http::HttpClientConfig config,
                                                    const DownloadRoute& route);

// "Vantrell/" + the program version.
std::string program_user_agent();

// The client of the release data: the preset with download_trusted_roots(),
// the program's user agent, 5 s to connect, 12 s for a whole request, no
// redirects followed, and `proxy` (none: no proxy).
Result<http::HttpClient> release_data_client(std::optional<std::string> proxy,
                                             http::TrustedRoots roots = download_trusted_roots());

// One entry per route, in route order: the release data client for the
// route's proxy (or its build error, which does not stop the list), the
// route's proxy and its label.
struct RouteClient {
  Result<http::HttpClient> client;
  std::optional<std::string> proxy;
  std::string_view label;
};
std::vector<RouteClient> route_clients(const std::vector<DownloadRoute>& routes,
                                       http::TrustedRoots roots = download_trusted_roots());

// The client of the regional availability tests: the preset (compiled-in
// roots), every request through http://127.0.0.1:<port> (the core's local
// proxy port), no redirects followed (a redirect answer is the test's to
// judge), 5 s to connect, 12 s for a whole request, idle connections kept
// 15 s, at most one idle connection kept (for all hosts together); with
// `tls13` the lowest TLS version allowed is 1.3.
Result<http::HttpClient> regional_test_client(std::uint16_t port, bool tls13,
                                              http::TrustedRoots roots = {});

// The regional test runner's clients for one core port: the default client,
// and the TLS 1.3 client built on first request and shared afterwards.
// Copies share both. Any thread.
class RegionalClients {
 public:
  static Result<RegionalClients> create(std::uint16_t port, http::TrustedRoots roots = {});

  std::uint16_t port() const { return shared_->port; }
  // false: the default client; true: the TLS 1.3 client, built once (a
  // failed build is returned and tried again on the next call).
  Result<http::HttpClient> client(bool tls13) const;

 private:
  struct Shared {
    std::uint16_t port = 0;
    http::TrustedRoots roots;
    std::optional<http::HttpClient> standard;
    std::mutex mutex;
    std::optional<http::HttpClient> tls13;
  };
  std::shared_ptr<Shared> shared_;
};

}  // namespace vantrell::core
