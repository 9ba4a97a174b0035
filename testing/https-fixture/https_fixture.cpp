#include "https_fixture.hpp"

#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <istream>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "client-core/controller/api_error.hpp"

namespace vantrell::testing {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

namespace {

bool iequal(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

ScriptedReply text_reply(std::string body, unsigned status) {
  ScriptedReply reply;
  reply.status = status;
  reply.body.push_back(Piece{std::move(body)});
  return reply;
}

ScriptedReply redirect_reply(unsigned status, std::string location) {
  ScriptedReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [n, v] : headers) {
    if (iequal(n, name)) return v;
  }
  return std::nullopt;
}

struct Session {
  int fd = -1;
  std::atomic<bool> parked{false};
};

struct HttpsFixture::State {
  Options options;
  // Destroyed explicitly (acceptor first, then the io_context with the
  // connections' coroutines) while the TLS context still exists.
  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
  ssl::context tls{ssl::context::tls_server};
  std::unique_ptr<tcp::acceptor> acceptor = std::make_unique<tcp::acceptor>(*io);
  std::thread thread;

  mutable std::mutex mutex;
  std::map<std::string, ScriptedReply> replies;
  std::vector<RecordedRequest> requests;
  std::map<int, int> permits;
  std::uint64_t committed = 0;
  std::vector<std::shared_ptr<Session>> sessions;
  std::size_t accepted = 0;

  bool take_permit(int gate, std::size_t bytes) {
    std::lock_guard lock(mutex);
    auto it = permits.find(gate);
    if (it == permits.end() || it->second == 0) return false;
    --it->second;
    committed += bytes;
    return true;
  }
  void commit(std::size_t bytes) {
    std::lock_guard lock(mutex);
    committed += bytes;
  }
};

namespace {

// The coroutines run on the state's own io_context, which goes first.
using StatePtr = HttpsFixture::State*;

// The client closed its end (or the socket failed).
bool peer_gone(int fd) {
  pollfd p{fd, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL));
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
  asio::steady_timer timer(co_await asio::this_coro::executor, d);
  co_await timer.async_wait(use_tuple);
}

// Waits out a piece's pause and gate; false when the client went away.
asio::awaitable<bool> pass(StatePtr st, Session& session, std::chrono::milliseconds delay, int gate,
                           std::size_t bytes) {
  auto until = std::chrono::steady_clock::now() + delay;
  for (;;) {
    if (peer_gone(session.fd)) co_return false;
    bool due = std::chrono::steady_clock::now() >= until;
    if (due) {
      if (gate < 0) {
        st->commit(bytes);
        co_return true;
      }
      if (st->take_permit(gate, bytes)) {
        session.parked = false;
        co_return true;
      }
      session.parked = true;
    }
    co_await sleep_for(std::chrono::milliseconds(1));
  }
}

template <class Stream>
asio::awaitable<bool> send(Stream& stream, std::string_view bytes) {
  auto [ec, n] =
      co_await asio::async_write(stream, asio::buffer(bytes.data(), bytes.size()), use_tuple);
  co_return !ec;
}

template <class Stream>
asio::awaitable<void> serve(StatePtr st, Stream& stream, std::shared_ptr<Session> session) {
  asio::streambuf buffer(64 * 1024);
  for (;;) {
    session->parked = true;
    auto [ec, n] = co_await asio::async_read_until(stream, buffer, "\r\n\r\n", use_tuple);
    session->parked = false;
    if (ec) co_return;
    std::string head(asio::buffers_begin(buffer.data()), asio::buffers_begin(buffer.data()) + n);
    buffer.consume(n);

    RecordedRequest request;
    std::string_view rest(head);
    std::size_t line_end = rest.find("\r\n");
    std::string_view request_line = rest.substr(0, line_end);
    rest.remove_prefix(line_end + 2);
    std::size_t sp1 = request_line.find(' ');
    std::size_t sp2 = request_line.find(' ', sp1 + 1);
    request.method = std::string(request_line.substr(0, sp1));
    request.target = std::string(request_line.substr(sp1 + 1, sp2 - sp1 - 1));
    while (!rest.empty()) {
      line_end = rest.find("\r\n");
      std::string_view line = rest.substr(0, line_end);
      rest.remove_prefix(line_end == std::string_view::npos ? rest.size() : line_end + 2);
      if (line.empty()) break;
      std::size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      request.headers.emplace_back(std::string(trim(line.substr(0, colon))),
                                   std::string(trim(line.substr(colon + 1))));
    }
    std::size_t body_length = 0;
    if (auto length = request.header("Content-Length")) {
      std::from_chars(length->data(), length->data() + length->size(), body_length);
    }
    if (body_length > 0) {
      std::size_t have = std::min(body_length, buffer.size());
      buffer.consume(have);
      if (body_length > have) {
        std::string sink(body_length - have, '\0');
        auto [rec, rn] = co_await asio::async_read(stream, asio::buffer(sink), use_tuple);
        if (rec) co_return;
      }
    }

    ScriptedReply reply = text_reply("not found", 404);
    {
      std::lock_guard lock(st->mutex);
      auto it = st->replies.find(request.target);
      if (it != st->replies.end()) reply = it->second;
      st->requests.push_back(std::move(request));
    }
    if (reply.hang_up) co_return;
    if (!co_await pass(st, *session, reply.head_delay, reply.head_gate, 0)) co_return;

    std::string out = fmt::format("HTTP/1.1 {} {}\r\n", reply.status,
                                  vantrell::core::controller::reason_phrase(reply.status));
    for (const auto& [name, value] : reply.headers)
      out += name + ": " + value + "\r\n";
    std::uint64_t total = 0;
    for (const auto& piece : reply.body)
      total += piece.bytes.size();
    switch (reply.framing) {
      case Framing::length:
        out += fmt::format("Content-Length: {}\r\n", total);
        break;
      case Framing::declared:
        out += fmt::format("Content-Length: {}\r\n", reply.declared_length);
        break;
      case Framing::chunked:
        out += "Transfer-Encoding: chunked\r\n";
        break;
      case Framing::close:
        out += "Connection: close\r\n";
        break;
    }
    out += "\r\n";
    if (!co_await send(stream, out)) co_return;
    for (const auto& piece : reply.body) {
      if (!co_await pass(st, *session, piece.delay, piece.gate, piece.bytes.size())) co_return;
      if (piece.bytes.empty()) continue;
      if (reply.framing == Framing::chunked) {
        std::string chunk = fmt::format("{:x}\r\n", piece.bytes.size()) + piece.bytes + "\r\n";
        if (!co_await send(stream, chunk)) co_return;
      } else if (!co_await send(stream, piece.bytes)) {
        co_return;
      }
    }
    if (reply.framing == Framing::chunked && !co_await send(stream, "0\r\n\r\n")) co_return;
    if (reply.framing == Framing::declared || reply.framing == Framing::close) co_return;
  }
}

void forget(const StatePtr& st, const std::shared_ptr<Session>& session) {
  std::lock_guard lock(st->mutex);
  std::erase(st->sessions, session);
}

asio::awaitable<void> session_plain(StatePtr st, tcp::socket socket,
                                    std::shared_ptr<Session> session) {
  co_await serve(st, socket, session);
  forget(st, session);
}

asio::awaitable<void> session_tls(StatePtr st, tcp::socket socket,
                                  std::shared_ptr<Session> session) {
  ssl::stream<tcp::socket> stream(std::move(socket), st->tls);
  auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, use_tuple);
  if (!ec) {
    co_await serve(st, stream, session);
    // Say goodbye in TLS (so that a close-delimited body ends cleanly), but
    // do not wait long for the client's answer.
    auto shutdown = stream.async_shutdown(use_tuple);
    auto limit = sleep_for(std::chrono::milliseconds(50));
    co_await (std::move(shutdown) || std::move(limit));
  }
  forget(st, session);
}

asio::awaitable<void> accept_loop(StatePtr st) {
  for (;;) {
    auto [ec, socket] = co_await st->acceptor->async_accept(use_tuple);
    if (ec) co_return;
    auto session = std::make_shared<Session>();
    session->fd = socket.native_handle();
    {
      std::lock_guard lock(st->mutex);
      st->sessions.push_back(session);
      ++st->accepted;
    }
    if (st->options.tls) {
      asio::co_spawn(*st->io, session_tls(st, std::move(socket), session), asio::detached);
    } else {
      asio::co_spawn(*st->io, session_plain(st, std::move(socket), session), asio::detached);
    }
  }
}

}  // namespace

HttpsFixture::HttpsFixture() : HttpsFixture(Options{}) {}

HttpsFixture::HttpsFixture(Options options) : state_(std::make_unique<State>()) {
  state_->options = options;
  if (options.tls) {
    const CertifiedKey& leaf = TestPki::instance().leaf(options.leaf);
    state_->tls.use_certificate_chain(asio::buffer(leaf.certificate_pem));
    state_->tls.use_private_key(asio::buffer(leaf.key_pem), ssl::context::pem);
    if (options.tls12_only)
      SSL_CTX_set_max_proto_version(state_->tls.native_handle(), TLS1_2_VERSION);
  }
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), 0);
  state_->acceptor->open(endpoint.protocol());
  state_->acceptor->set_option(tcp::acceptor::reuse_address(true));
  state_->acceptor->bind(endpoint);
  state_->acceptor->listen();
  port_ = state_->acceptor->local_endpoint().port();
  asio::co_spawn(*state_->io, accept_loop(state_.get()), asio::detached);
  state_->thread = std::thread([st = state_.get()] { st->io->run(); });
}

HttpsFixture::~HttpsFixture() {
  state_->io->stop();
  state_->thread.join();
  state_->acceptor.reset();
  state_->io.reset();
}

std::uint16_t HttpsFixture::port() const {
  return port_;
}

std::string HttpsFixture::url(std::string_view target, std::string_view host) const {
  return fmt::format("{}://{}:{}{}", state_->options.tls ? "https" : "http", host, port(), target);
}

void HttpsFixture::on(std::string target, ScriptedReply reply) {
  std::lock_guard lock(state_->mutex);
  state_->replies[std::move(target)] = std::move(reply);
}

std::vector<RecordedRequest> HttpsFixture::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t HttpsFixture::request_count() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

void HttpsFixture::open_gate(int gate, int permits) {
  std::lock_guard lock(state_->mutex);
  state_->permits[gate] += permits;
}

int HttpsFixture::pending_permits() const {
  std::lock_guard lock(state_->mutex);
  int n = 0;
  for (const auto& [gate, count] : state_->permits)
    n += count;
  return n;
}

std::uint64_t HttpsFixture::committed_bytes() const {
  std::lock_guard lock(state_->mutex);
  return state_->committed;
}

std::uint64_t HttpsFixture::unsent_bytes() const {
  std::lock_guard lock(state_->mutex);
  std::uint64_t total = 0;
  for (const auto& session : state_->sessions) {
    int queued = 0;
    if (::ioctl(session->fd, SIOCOUTQ, &queued) == 0 && queued > 0) total += queued;
  }
  return total;
}

bool HttpsFixture::parked() const {
  std::lock_guard lock(state_->mutex);
  return std::all_of(state_->sessions.begin(), state_->sessions.end(),
                     [](const auto& s) { return s->parked.load(); });
}

std::size_t HttpsFixture::open_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->sessions.size();
}

std::size_t HttpsFixture::accepted_connections() const {
  std::lock_guard lock(state_->mutex);
  return state_->accepted;
}

bool HttpsFixture::wait_until_closed(std::chrono::milliseconds limit) const {
  auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    if (open_connections() == 0) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return open_connections() == 0;
}

}  // namespace vantrell::testing
