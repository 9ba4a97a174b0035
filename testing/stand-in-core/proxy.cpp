// The proxy ports of the stand-in core: an HTTP proxy (CONNECT and absolute
// addresses) and SOCKS5 (CONNECT) on the same port, forwarding only to
// loopback addresses. Every forwarded connection is listed by the controller
// until it ends or is closed through it.

#include <array>
#include <memory>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server.hpp"

namespace stand_in {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

struct Destination {
  std::string host;  // as the client named it
  std::uint16_t port = 0;
};

// "host:port" or "[v6]:port".
std::optional<Destination> parse_authority(std::string_view authority, std::uint16_t fallback) {
  Destination d;
  std::string_view rest;
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    d.host = std::string(authority.substr(1, close - 1));
    rest = authority.substr(close + 1);
  } else {
    auto colon = authority.rfind(':');
    d.host = std::string(authority.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view{} : authority.substr(colon);
  }
  d.port = fallback;
  if (!rest.empty()) {
    if (rest.front() != ':') return std::nullopt;
    int port = 0;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + (c - '0');
      if (port > 65535) return std::nullopt;
    }
    d.port = static_cast<std::uint16_t>(port);
  }
  if (d.host.empty() || d.port == 0) return std::nullopt;
  return d;
}

// The loopback address of a destination, or none when it is not a loopback
// destination: nothing beyond 127.0.0.0/8 and ::1 is ever reached, and no
// name other than localhost is resolved.
std::optional<asio::ip::address> loopback_address(const std::string& host) {
  if (host == "localhost") return asio::ip::make_address("127.0.0.1");
  boost::system::error_code ec;
  auto address = asio::ip::make_address(host, ec);
  if (ec || !address.is_loopback()) return std::nullopt;
  return address;
}

struct Tracked {
  CoreState* state = nullptr;
  std::string id;
  Tracked() = default;
  Tracked(const Tracked&) = delete;
  Tracked& operator=(const Tracked&) = delete;
  ~Tracked() {
    if (state) state->remove_connection(id);
  }
};

// Copies from `from` to `to` until the end of input, then half-closes `to`.
asio::awaitable<void> pipe(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to,
                           CoreState* state, std::string id, bool upload) {
  std::array<char, 16384> buffer;
  for (;;) {
    auto [ec, n] = co_await from->async_read_some(asio::buffer(buffer), use_tuple);
    if (ec || n == 0) break;
    auto [wec, wn] = co_await asio::async_write(*to, asio::buffer(buffer.data(), n), use_tuple);
    if (wec) break;
    if (LiveConnection* c = state->connection(id)) (upload ? c->upload : c->download) += n;
  }
  boost::system::error_code ignored;
  to->shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> relay(std::shared_ptr<tcp::socket> client,
                            std::shared_ptr<tcp::socket> upstream, CoreState* state,
                            std::string id) {
  using namespace asio::experimental::awaitable_operators;
  co_await (pipe(client, upstream, state, id, true) && pipe(upstream, client, state, id, false));
}

// Registers the connection with the controller; it is listed until the
// returned guard goes.
std::unique_ptr<Tracked> track(CoreState* state, const std::string& inbound,
                               const std::string& type, const Destination& destination,
                               const asio::ip::address& address,
                               const std::shared_ptr<tcp::socket>& client,
                               const std::shared_ptr<tcp::socket>& upstream) {
  LiveConnection c;
  c.inbound = inbound;
  c.type = type;
  boost::system::error_code ec;
  asio::ip::make_address(destination.host, ec);
  c.host = ec ? destination.host : "";
  c.destination_ip = address.to_string();
  c.destination_port = destination.port;
  auto remote = client->remote_endpoint(ec);
  if (!ec) {
    c.source_ip = remote.address().to_string();
    c.source_port = remote.port();
  }
  std::string fixed;
  for (const auto& l : state->config().listeners) {
    if (l.name == inbound) fixed = l.proxy;
  }
  if (!fixed.empty()) {
    c.chains = {fixed};
  } else {
    Route r = state->route(c.host.empty() ? c.destination_ip : c.host, c.destination_ip);
    c.chains = r.chains;
    c.rule = r.rule;
    c.rule_payload = r.rule_payload;
  }
  c.start = now_text();
  std::weak_ptr<tcp::socket> weak_client = client, weak_upstream = upstream;
  c.close = [weak_client, weak_upstream] {
    boost::system::error_code ignored;
    if (auto s = weak_client.lock()) s->close(ignored);
    if (auto s = weak_upstream.lock()) s->close(ignored);
  };
  std::string host_for_log = c.host.empty() ? c.destination_ip : c.host;
  std::string id = state->add_connection(std::move(c));
  state->logs().publish("info", fmt::format("[TCP] {} --> {}:{} using DIRECT", inbound,
                                            host_for_log, destination.port));
  auto tracked = std::make_unique<Tracked>();
  tracked->state = state;
  tracked->id = std::move(id);
  return tracked;
}

asio::awaitable<void> write_text(tcp::socket& socket, std::string text) {
  co_await asio::async_write(socket, asio::buffer(text), use_tuple);
}

asio::awaitable<void> http_proxy(std::shared_ptr<tcp::socket> client, CoreState* state,
                                 std::string inbound) {
  beast::flat_buffer buffer;
  http::request_parser<http::string_body> parser;
  parser.body_limit(16 * 1024 * 1024);
  auto [ec, n] = co_await http::async_read(*client, buffer, parser, use_tuple);
  if (ec) co_return;
  http::request<http::string_body> req = parser.release();
  bool tunnel = req.method() == http::verb::connect;
  std::string target(req.target());
  std::optional<Destination> destination;
  if (tunnel) {
    destination = parse_authority(target, 0);
  } else if (target.starts_with("http://")) {
    std::string rest = target.substr(7);
    auto slash = rest.find('/');
    destination = parse_authority(rest.substr(0, slash), 80);
    req.target(slash == std::string::npos ? "/" : rest.substr(slash));
  }
  if (!destination) {
    co_await write_text(
        *client, "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    co_return;
  }
  std::optional<asio::ip::address> address = loopback_address(destination->host);
  if (!address) {
    std::string body = "stand-in core: only loopback destinations are allowed\n";
    co_await write_text(*client,
                        fmt::format("HTTP/1.1 403 Forbidden\r\nContent-Type: text/plain\r\n"
                                    "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
                                    body.size(), body));
    co_return;
  }
  auto upstream = std::make_shared<tcp::socket>(co_await asio::this_coro::executor);
  auto [cec] =
      co_await upstream->async_connect(tcp::endpoint(*address, destination->port), use_tuple);
  if (cec) {
    co_await write_text(
        *client, "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    co_return;
  }
  auto tracked = track(state, inbound, tunnel ? "HTTP Connect" : "HTTP", *destination, *address,
                       client, upstream);
  if (tunnel) {
    co_await write_text(*client, "HTTP/1.1 200 Connection established\r\n\r\n");
    if (buffer.size() > 0) {
      auto [wec, wn] = co_await asio::async_write(*upstream, buffer.data(), use_tuple);
      if (wec) co_return;
    }
  } else {
    req.erase("Proxy-Connection");
    req.erase(http::field::proxy_authorization);
    req.set(http::field::connection, "close");
    req.prepare_payload();
    auto [wec, wn] = co_await http::async_write(*upstream, req, use_tuple);
    if (wec) co_return;
    if (LiveConnection* c = state->connection(tracked->id)) c->upload += wn;
  }
  co_await relay(client, upstream, state, tracked->id);
}

asio::awaitable<void> socks5_proxy(std::shared_ptr<tcp::socket> client, CoreState* state,
                                   std::string inbound) {
  std::array<unsigned char, 262> buf{};
  auto [ec1, n1] = co_await asio::async_read(*client, asio::buffer(buf.data(), 2), use_tuple);
  if (ec1) co_return;
  std::size_t methods = buf[1];
  auto [ec2, n2] = co_await asio::async_read(*client, asio::buffer(buf.data(), methods), use_tuple);
  if (ec2) co_return;
  bool no_auth = false;
  for (std::size_t i = 0; i < methods; ++i)
    no_auth = no_auth || buf[i] == 0x00;
  std::array<unsigned char, 2> choice{0x05, static_cast<unsigned char>(no_auth ? 0x00 : 0xFF)};
  auto [wec, wn] = co_await asio::async_write(*client, asio::buffer(choice), use_tuple);
  if (wec || !no_auth) co_return;

  auto [ec3, n3] = co_await asio::async_read(*client, asio::buffer(buf.data(), 4), use_tuple);
  if (ec3 || buf[0] != 0x05) co_return;
  unsigned char command = buf[1];
  unsigned char address_type = buf[3];
  Destination destination;
  if (address_type == 0x01) {
    auto [e, n] = co_await asio::async_read(*client, asio::buffer(buf.data(), 4), use_tuple);
    if (e) co_return;
    destination.host = asio::ip::address_v4({buf[0], buf[1], buf[2], buf[3]}).to_string();
  } else if (address_type == 0x04) {
    auto [e, n] = co_await asio::async_read(*client, asio::buffer(buf.data(), 16), use_tuple);
    if (e) co_return;
    asio::ip::address_v6::bytes_type bytes;
    std::copy(buf.begin(), buf.begin() + 16, bytes.begin());
    destination.host = asio::ip::address_v6(bytes).to_string();
  } else if (address_type == 0x03) {
    auto [e, n] = co_await asio::async_read(*client, asio::buffer(buf.data(), 1), use_tuple);
    if (e) co_return;
    std::size_t length = buf[0];
    auto [e2, n2] = co_await asio::async_read(*client, asio::buffer(buf.data(), length), use_tuple);
    if (e2) co_return;
    destination.host.assign(reinterpret_cast<const char*>(buf.data()), length);
  } else {
    co_return;
  }
  auto [ec4, n4] = co_await asio::async_read(*client, asio::buffer(buf.data(), 2), use_tuple);
  if (ec4) co_return;
  destination.port = static_cast<std::uint16_t>(buf[0] << 8 | buf[1]);

  auto reply = [&](unsigned char code) {
    return std::string{
        '\x05', static_cast<char>(code), '\x00', '\x01', '\0', '\0', '\0', '\0', '\0', '\0'};
  };
  if (command != 0x01) {
    co_await write_text(*client, reply(0x07));  // command not supported
    co_return;
  }
  std::optional<asio::ip::address> address = loopback_address(destination.host);
  if (!address) {
    co_await write_text(*client, reply(0x02));  // not allowed by ruleset
    co_return;
  }
  auto upstream = std::make_shared<tcp::socket>(co_await asio::this_coro::executor);
  auto [cec] =
      co_await upstream->async_connect(tcp::endpoint(*address, destination.port), use_tuple);
  if (cec) {
    co_await write_text(*client, reply(0x05));  // connection refused
    co_return;
  }
  auto tracked = track(state, inbound, "Socks5", destination, *address, client, upstream);
  co_await write_text(*client, reply(0x00));
  co_await relay(client, upstream, state, tracked->id);
}

asio::awaitable<void> proxy_session(std::shared_ptr<tcp::socket> client, CoreState* state,
                                    std::string inbound) {
  unsigned char first = 0;
  auto [ec, n] =
      co_await client->async_receive(asio::buffer(&first, 1), tcp::socket::message_peek, use_tuple);
  if (ec || n == 0) co_return;
  if (first == 0x05)
    co_await socks5_proxy(client, state, inbound);
  else
    co_await http_proxy(client, state, inbound);
}

asio::awaitable<void> serve_proxy(std::shared_ptr<tcp::acceptor> acceptor, CoreState* state,
                                  std::string inbound) {
  for (;;) {
    auto [ec, socket] = co_await acceptor->async_accept(use_tuple);
    if (ec) {
      if (!acceptor->is_open()) co_return;
      continue;
    }
    asio::co_spawn(acceptor->get_executor(),
                   proxy_session(std::make_shared<tcp::socket>(std::move(socket)), state, inbound),
                   asio::detached);
  }
}

}  // namespace

std::optional<std::string> ProxyPorts::open() {
  for (auto& p : ports_) {
    boost::system::error_code ignored;
    p.acceptor->close(ignored);
  }
  ports_.clear();
  const RuntimeConfig& config = state_->config();
  std::vector<std::tuple<std::string, std::string, std::uint16_t>> wanted;
  if (config.mixed_port != 0) wanted.emplace_back("DEFAULT-MIXED", "127.0.0.1", config.mixed_port);
  for (const auto& l : config.listeners) {
    wanted.emplace_back(l.name, l.listen == "localhost" ? "127.0.0.1" : l.listen, l.port);
  }
  for (const auto& [name, host, port] : wanted) {
    boost::system::error_code ec;
    tcp::endpoint endpoint(asio::ip::make_address(host, ec), port);
    if (ec) return fmt::format("listener {}: invalid address {}", name, host);
    auto acceptor = std::make_shared<tcp::acceptor>(executor_);
    acceptor->open(endpoint.protocol(), ec);
    if (!ec) acceptor->set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor->bind(endpoint, ec);
    if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      return fmt::format("Start {} server error: listen tcp {}:{}: {}", name, host, port,
                         ec.message());
    }
    asio::co_spawn(executor_, serve_proxy(acceptor, state_, name), asio::detached);
    ports_.push_back({port, name, acceptor});
  }
  return std::nullopt;
}

}  // namespace stand_in
