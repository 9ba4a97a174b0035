#include "client-runtime/control/client.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "client-core/storage/file_descriptor.hpp"
#include "client-runtime/control/messages.hpp"
#include "client-runtime/engine/time_limit.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace control = core::control;
using namespace asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

core::Result<std::string> encode_request(const ControlClient& client,
                                         const control::Command& command) {
  control::Request request{control::CONTROL_PROTOCOL_VERSION, client.endpoint.token, command};
  auto text = control::serialize_control_request(request);
  if (!text) return std::unexpected(core::Error(text.error().text()).with_payload(text.error()));
  if (text->size() > CONTROL_COMMAND_LIMIT) return core::fail(std::string(kCommandTooLarge));
  return std::move(*text);
}

asio::awaitable<boost::system::error_code> connect_loopback(tcp::socket& socket,
                                                            std::uint16_t port) {
  auto [ec] = co_await socket.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port),
                                            use_tuple);
  co_return ec;
}

// The rest of the exchange on a connected socket.
asio::awaitable<core::Result<std::string>> request_on(tcp::socket& socket, std::string request) {
  const auto header = frame_length(static_cast<std::uint32_t>(request.size()));
  std::array<asio::const_buffer, 2> out{asio::buffer(header), asio::buffer(request)};
  if (auto [ec, n] = co_await asio::async_write(socket, out, use_tuple); ec)
    co_return std::unexpected(core::Error::from_error_code(ec));

  std::array<unsigned char, 4> length_bytes{};
  if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(length_bytes), use_tuple); ec)
    co_return std::unexpected(core::Error::from_error_code(ec));
  const std::uint32_t length = read_frame_length(length_bytes);
  if (length > CONTROL_REPLY_LIMIT) co_return core::fail(std::string(kBackgroundReplyTooLarge));
  std::string body(length, '\0');
  if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(body), use_tuple); ec)
    co_return std::unexpected(core::Error::from_error_code(ec));
  co_return body;
}

// --- the blocking form ---------------------------------------------------------------

core::Error last_error() {
  return core::Error::from_errno(errno);
}

core::Result<void> connect_blocking(int fd, std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return {};
  if (errno != EINPROGRESS) return std::unexpected(last_error());
  pollfd waiting{fd, POLLOUT, 0};
  const int limit = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(kControlConnectTimeout).count());
  int ready;
  do {
    ready = ::poll(&waiting, 1, limit);
  } while (ready < 0 && errno == EINTR);
  if (ready < 0) return std::unexpected(last_error());
  if (ready == 0) return std::unexpected(core::Error::from_errno(ETIMEDOUT));
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
    return std::unexpected(last_error());
  if (error != 0) return std::unexpected(core::Error::from_errno(error));
  return {};
}

core::Result<void> set_time_limits(int fd, std::chrono::nanoseconds limit) {
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  timeval value{};
  value.tv_sec = static_cast<time_t>(micros / 1'000'000);
  value.tv_usec = static_cast<suseconds_t>(micros % 1'000'000);
  if (value.tv_sec == 0 && value.tv_usec == 0) value.tv_usec = 1;  // 0 would mean no limit
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &value, sizeof value) != 0) {
    return std::unexpected(last_error());
  }
  return {};
}

// send() with MSG_NOSIGNAL: a peer that left is an error, not SIGPIPE.
core::Result<void> send_all(int fd, const void* data, std::size_t size) {
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::send(fd, bytes, size, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

core::Result<void> read_exact(int fd, void* data, std::size_t size) {
  auto* bytes = static_cast<char*>(data);
  while (size > 0) {
    ssize_t n = ::recv(fd, bytes, size, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_error());
    }
    if (n == 0) {
      const boost::system::error_code end = boost::asio::error::eof;
      return std::unexpected(core::Error::from_error_code(end));
    }
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

core::Result<std::optional<ControlClient>> ControlClient::from_endpoint(
    const std::filesystem::path& data_dir, std::chrono::nanoseconds timeout) {
  auto endpoint = read_endpoint(data_dir);
  if (!endpoint) return std::unexpected(std::move(endpoint.error()));
  if (!*endpoint) return std::optional<ControlClient>{};
  return std::optional<ControlClient>(ControlClient{std::move(**endpoint), timeout});
}

asio::awaitable<core::Result<std::string>> exchange_reply(ControlClient client,
                                                          control::Command command) {
  tcp::socket socket(co_await asio::this_coro::executor);
  auto connected = co_await (connect_loopback(socket, client.endpoint.port) ||
                             sleep_for(kControlConnectTimeout));
  if (connected.index() == 1) co_return std::unexpected(deadline_elapsed_error());
  if (auto ec = std::get<0>(connected); ec)
    co_return std::unexpected(core::Error::from_error_code(ec));

  auto request = encode_request(client, command);
  if (!request) co_return std::unexpected(std::move(request.error()));
  co_return co_await request_on(socket, std::move(*request));
}

asio::awaitable<core::Result<std::string>> exchange_reply_with_timeout(ControlClient client,
                                                                       control::Command command) {
  const auto limit = client.timeout;
  auto result =
      co_await (exchange_reply(std::move(client), std::move(command)) || sleep_for(limit));
  if (result.index() == 1) co_return std::unexpected(deadline_elapsed_error());
  co_return std::move(std::get<0>(result));
}

core::Result<std::string> exchange_reply_blocking(const ControlClient& client,
                                                  const control::Command& command) {
  const core::FileDescriptor socket(
      ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!socket.valid())
    return std::unexpected(last_error().context(std::string(kBackgroundUnreachable)));
  if (auto connected = connect_blocking(socket.get(), client.endpoint.port); !connected)
    return std::unexpected(connected.error().context(std::string(kBackgroundUnreachable)));
  // Back to blocking calls, each bounded by the client's limit.
  if (::fcntl(socket.get(), F_SETFL, 0) != 0) return std::unexpected(last_error());
  if (auto limited = set_time_limits(socket.get(), client.timeout); !limited)
    return std::unexpected(std::move(limited.error()));

  auto request = encode_request(client, command);
  if (!request) return std::unexpected(std::move(request.error()));
  const auto header = frame_length(static_cast<std::uint32_t>(request->size()));
  if (auto sent = send_all(socket.get(), header.data(), header.size()); !sent)
    return std::unexpected(std::move(sent.error()));
  if (auto sent = send_all(socket.get(), request->data(), request->size()); !sent)
    return std::unexpected(std::move(sent.error()));

  std::array<unsigned char, 4> length_bytes{};
  if (auto got = read_exact(socket.get(), length_bytes.data(), length_bytes.size()); !got)
    return std::unexpected(std::move(got.error()));
  const std::uint32_t length = read_frame_length(length_bytes);
  if (length > CONTROL_REPLY_LIMIT) return core::fail(std::string(kBackgroundReplyTooLarge));
  std::string body(length, '\0');
  if (auto got = read_exact(socket.get(), body.data(), body.size()); !got)
    return std::unexpected(std::move(got.error()));
  return body;
}

core::Error reply_error(const control::Reply& reply) {
  core::Error error;
  if (reply.yaml_error) {
    if (const auto* outcome = std::get_if<core::RollbackOutcome>(&*reply.yaml_error)) {
      error =
          core::Error(std::string(core::rollback_outcome_text(*outcome))).with_payload(*outcome);
    } else {
      const auto& location = std::get<core::SyntaxLocation>(*reply.yaml_error);
      error = core::Error(core::syntax_location_text(location)).with_payload(location);
    }
  } else {
    error = core::Error(reply.error.value_or(std::string()));
  }
  if (reply.yaml_details) {
    error = error.context(core::failure_details_text(*reply.yaml_details))
                .with_payload(*reply.yaml_details);
  }
  return error;
}

namespace {

struct ExitWait {
  std::filesystem::path data_dir;
  std::string token;
};

asio::awaitable<core::Result<void>> poll_background_exit(ExitWait wait) {
  while (true) {
    auto endpoint = read_endpoint(wait.data_dir);
    if (!endpoint)
      co_return std::unexpected(endpoint.error().context("等待后台退出时读取控制端点失败"));
    if (!*endpoint || (*endpoint)->token != wait.token) co_return core::Result<void>{};
    co_await sleep_for(kBackgroundExitPollInterval);
  }
}

}  // namespace

asio::awaitable<core::Result<void>> wait_for_background_exit(std::filesystem::path data_dir,
                                                             ControlClient client) {
  // Named, not a temporary in the co_await expression: g++ 12 may destroy
  // such temporaries twice.
  ExitWait wait{std::move(data_dir), client.endpoint.token};
  auto result = co_await (poll_background_exit(std::move(wait)) || sleep_for(client.timeout));
  if (result.index() == 1) co_return core::fail("等待后台退出超时");
  co_return std::move(std::get<0>(result));
}

}  // namespace vantrell::runtime
