#pragma once

// The HTTP(S) client of every request to the outside world: libcurl's multi
// interface driven by the Boost.Asio runtime (curl's sockets are watched by
// Asio, its timer is an Asio timer), with
// - only the trusted roots the configuration names (the compiled-in set, and
//   the platform's store or further roots only when asked for);
// - an explicit proxy route: every request of every scheme goes through the
//   configured proxy, or through none; proxies from the environment are never
//   used;
// - time limits for connecting, for a read that brings no data, and for a
//   whole request;
// - redirects followed by our own loop under the configured policy;
// - pull-style bodies: the transfer pauses while a received chunk waits for
//   its reader, so memory stays bounded and the reader sets the pace.
//
// Threads: a client binds to the executor of its first request (all its
// requests must run on that io_context) and runs curl on a strand of it.
// Clients, requests and responses may be used from any thread of that
// io_context. A client is cheap to copy; copies share one connection pool.
// Dropping a response, or cancelling a request that waits for its head,
// ends the transfer at once.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/error/error.hpp"

namespace vantrell::core::http {

template <class T>
using Task = boost::asio::awaitable<T>;

// A header as received: the value keeps its bytes (only the surrounding
// blanks are removed), even when they are not text.
struct HttpHeader {
  std::string name;
  std::string value;
  friend bool operator==(const HttpHeader&, const HttpHeader&) = default;
};

// The certificate authorities a client accepts for server certificates.
struct TrustedRoots {
  // Besides the compiled-in roots, the system's certificate store.
  bool platform_store = false;
  // Further roots in PEM form (tests hand their own certificate authority
  // in here; the product never reads one from the environment or a file).
  std::string extra_pem;
};

enum class TlsFloor : std::uint8_t { tls1_2, tls1_3 };

// One redirect answer about to be followed.
struct RedirectStep {
  unsigned followed = 0;  // redirects followed before this one
  unsigned status = 0;
  std::string_view from;  // the address that answered with the redirect
  std::string_view to;    // the absolute target address
};

struct RedirectDecision {
  enum class Action : std::uint8_t { follow, stop, fail };
  Action action = Action::stop;
  std::string message;  // for fail

  static RedirectDecision follow() { return {Action::follow, {}}; }
  // The redirect answer is handed to the caller unchanged.
  static RedirectDecision stop() { return {Action::stop, {}}; }
  static RedirectDecision fail(std::string message) { return {Action::fail, std::move(message)}; }
};

using RedirectPolicy = std::function<RedirectDecision(const RedirectStep&)>;

// Every redirect answer is returned unchanged.
RedirectPolicy follow_no_redirects();
// Up to `limit` redirects; one more fails with "too many redirects".
RedirectPolicy follow_redirects_up_to(unsigned limit);

struct HttpClientConfig {
  TrustedRoots roots;
  // The proxy every request goes through ("http://host:port",
  // "socks5h://host:port", ...); none: no proxy at all. Set it with
  // set_proxy(), which checks the address.
  std::optional<std::string> proxy;
  std::string user_agent;  // empty: none, unless a request sets its own
  // Zero means no limit of our own (curl's connect default applies).
  std::chrono::milliseconds connect_timeout{0};
  std::chrono::milliseconds read_timeout{0};  // no data received for this long
  std::chrono::milliseconds total_timeout{0};
  TlsFloor min_tls = TlsFloor::tls1_2;
  // Empty: follow_redirects_up_to(10).
  RedirectPolicy redirects;
  // How long an idle pooled connection is kept.
  std::chrono::seconds pool_idle_timeout{90};
  // How many finished connections the client keeps for reuse, over all hosts
  // together (libcurl's cache bounds only the total); the oldest goes first.
  // Zero: libcurl's own bound (four per transfer in flight).
  std::size_t max_idle_connections = 0;
};

// Routes every request of every scheme through `proxy`, or through no proxy
// at all for none; proxies from the environment stay off either way. An
// address that is not an absolute http, https, socks4, socks4a, socks5 or
// socks5h address with a host fails with "代理地址无效" (the address is not
// repeated: it may hold credentials).
Result<void> set_proxy(HttpClientConfig& config, std::optional<std::string> proxy);

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<HttpHeader> headers;  // sent in this order
  std::string body;
};

// The two ends of the connection that carried a response.
struct ConnectionFacts {
  std::string local_ip;
  std::uint16_t local_port = 0;
  std::string remote_ip;
  std::uint16_t remote_port = 0;
};

// What kind of failure a request met, as a payload of its error. The texts
// of these errors name the kind in words ("dns error", "proxy error",
// "certificate verify failed", "operation timed out", ...).
enum class HttpFailureKind : std::uint8_t {
  build,        // the request could not be set up (address, options)
  dns,          // the host name did not resolve
  connect,      // no connection to the server
  proxy,        // the proxy could not be reached or refused the tunnel
  certificate,  // the server's certificate was not accepted
  tls,          // another TLS failure
  timeout,      // a time limit of the client ran out
  request,      // the connection failed before the head of the answer
  body,         // the connection failed while the body was received
  redirect,     // the redirect policy refused a redirect
  cancelled,    // the caller stopped waiting
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::request;
  // The system error behind it, when known.
  std::optional<std::errc> io;
  // The server closed the connection before the answer was complete.
  bool unexpected_eof = false;
};

// The HttpFailure in `error`'s chain, if any.
const HttpFailure* http_failure(const Error& error);

class HttpResponse {
 public:
  struct Transfer;
  struct Head {
    unsigned status = 0;
    std::string url;  // the address that answered
    std::vector<HttpHeader> headers;
    std::optional<std::uint64_t> content_length;
    ConnectionFacts connection;
  };

  HttpResponse();
  HttpResponse(std::shared_ptr<Transfer> transfer, Head head);
  HttpResponse(HttpResponse&&) noexcept;
  HttpResponse& operator=(HttpResponse&&) noexcept;
  ~HttpResponse();

  unsigned status() const { return head_.status; }
  const std::string& url() const { return head_.url; }
  const std::vector<HttpHeader>& headers() const { return head_.headers; }
  // The first header of that name (ASCII letters compared without case).
  std::optional<std::string_view> header(std::string_view name) const;
  // The declared body length, when the server declared one.
  std::optional<std::uint64_t> content_length() const { return head_.content_length; }
  const ConnectionFacts& connection() const { return head_.connection; }

  // Completes when a body chunk, the end of the body or its failure is ready
  // to take. It takes nothing, so a caller may race it against a timer and
  // lose nothing when the timer wins.
  Task<void> wait_readable();
  // After wait_readable: the next chunk, nullopt at the end of the body, or
  // the failure of the transfer (kind body or timeout).
  Result<std::optional<std::string>> take_chunk();
  // Both in one.
  Task<Result<std::optional<std::string>>> next_chunk();

 private:
  std::shared_ptr<Transfer> transfer_;
  Head head_;
};

class HttpClient {
 public:
  // A client for `config`; fails for roots that cannot be read.
  static Result<HttpClient> build(HttpClientConfig config);

  const HttpClientConfig& config() const;
  // Whether both are copies of one client (one connection pool).
  bool shares_pool_with(const HttpClient& other) const;

  // Sends `request` and follows redirects as the configuration's policy
  // says; completes with the head of the final answer. A failure carries an
  // HttpFailure.
  Task<Result<HttpResponse>> send(HttpRequest request) const;

  struct Core;

 private:
  std::shared_ptr<Core> core_;
};

}  // namespace vantrell::core::http
