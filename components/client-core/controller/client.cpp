#include "client-core/controller/client.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/buffer_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

namespace vantrell::core::controller {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);

Error transport_error(TransportFailure kind, std::string message) {
  return Error(std::move(message)).with_payload(kind);
}

std::string system_text(const boost::system::error_code& ec) {
  return ec.message();
}

// A failure while reading a reply body.
Error body_read_error(const boost::system::error_code& ec) {
  if (ec == beast::error::timeout)
    return transport_error(TransportFailure::timeout, "读取 mihomo 控制响应超时");
  return transport_error(TransportFailure::body,
                         fmt::format("读取 mihomo 控制响应失败：{}", system_text(ec)));
}

// Header values may not hold control characters other than tab.
bool valid_header_value(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return (c < 0x20 && c != '\t') || c == 0x7F;
  });
}

}  // namespace

// ---------------------------------------------------------------------------

void RecentMeasurements::push(std::shared_ptr<const MeasurementDiagnostic> record) {
  std::lock_guard lock(mutex_);
  records_.push_back(std::move(record));
  while (records_.size() > kCapacity)
    records_.pop_front();
}

std::vector<std::shared_ptr<const MeasurementDiagnostic>> RecentMeasurements::snapshot() const {
  std::lock_guard lock(mutex_);
  return {records_.begin(), records_.end()};
}

void RecentMeasurements::replace(
    std::vector<std::shared_ptr<const MeasurementDiagnostic>> records) {
  std::lock_guard lock(mutex_);
  records_.assign(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  while (records_.size() > kCapacity)
    records_.pop_front();
}

Result<ControllerClient> ControllerClient::create(std::uint16_t controller_port, std::string secret,
                                                  BlockingPool& pool, ControllerTimeouts timeouts) {
  auto shared = std::make_shared<Shared>();
  shared->base.host = "127.0.0.1";
  shared->base.port = controller_port;
  shared->base.path = "/";
  shared->secret = std::move(secret);
  shared->timeouts = timeouts;
  shared->pool = &pool;
  ControllerClient client;
  client.shared_ = std::move(shared);
  client.recent_ = std::make_shared<RecentMeasurements>();
  return client;
}

// ---------------------------------------------------------------------------

namespace {

// What a network read fills at most: Beast reads what the buffer has room
// for (512 bytes when it has none), so it is reserved to this size.
constexpr std::size_t kReadSize = 4 * CONTROLLER_PIECE_SIZE;

// The reply's parse state, kept apart from the socket so that a body read on
// the blocking pool can take it along (the parser cannot be moved).
struct HttpState {
  HttpState() {
    parser.body_limit(boost::none);
    buffer.reserve(kReadSize);
  }
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
};

}  // namespace

struct ControllerResponse::Exchange {
  explicit Exchange(const asio::any_io_executor& executor) : stream(executor) {}

  beast::tcp_stream stream;
  std::unique_ptr<HttpState> http = std::make_unique<HttpState>();
  std::optional<Clock::time_point> total_deadline;
};

ControllerResponse::ControllerResponse() = default;
ControllerResponse::ControllerResponse(std::unique_ptr<Exchange> exchange)
    : exchange_(std::move(exchange)) {}
ControllerResponse::ControllerResponse(ControllerResponse&&) noexcept = default;
ControllerResponse& ControllerResponse::operator=(ControllerResponse&&) noexcept = default;
ControllerResponse::~ControllerResponse() = default;

std::unique_ptr<ControllerResponse::Exchange> ControllerResponse::take_exchange() && {
  return std::move(exchange_);
}

unsigned ControllerResponse::status() const {
  return exchange_ ? exchange_->http->parser.get().result_int() : 0;
}

std::optional<std::uint64_t> ControllerResponse::content_length() const {
  if (!exchange_) return std::nullopt;
  auto length = exchange_->http->parser.content_length();
  if (!length) return std::nullopt;
  return *length;
}

Task<Result<std::size_t>> ControllerResponse::read_some(char* data, std::size_t size) {
  if (!exchange_) co_return 0;
  auto& parser = exchange_->http->parser;
  while (!parser.is_done()) {
    parser.get().body().data = data;
    parser.get().body().size = size;
    auto [ec, used] = co_await http::async_read_some(exchange_->stream, exchange_->http->buffer,
                                                     parser, use_tuple);
    std::size_t got = size - parser.get().body().size;
    if (ec == http::error::need_buffer) ec = {};
    if (ec) co_return std::unexpected(body_read_error(ec));
    if (got > 0) co_return got;
  }
  co_return 0;
}

// ---------------------------------------------------------------------------

Result<ControllerUrl> controller_url(const ControllerClient& client,
                                     std::initializer_list<std::string_view> segments) {
  if (client.base().path.empty() || client.base().path.front() != '/') return fail("无效 API URL");
  return url_with_segments(client.base(), segments);
}

ControllerRequest controller_request(const ControllerClient& client, Method method,
                                     ControllerUrl url) {
  ControllerRequest request;
  request.method = method;
  request.url = std::move(url);
  request.authorization = "Bearer " + client.shared_->secret;
  return request;
}

namespace {

struct Attempt {
  Result<ControllerResponse> result;
  // The attempt's own wait for the reply head ran out (rather than the
  // client's total limit).
  bool head_limit_elapsed = false;
};

std::string_view method_text(Method method) {
  switch (method) {
    case Method::get:
      return "GET";
    case Method::put:
      return "PUT";
    case Method::patch:
      return "PATCH";
    case Method::post:
      return "POST";
    case Method::delete_:
      return "DELETE";
  }
  return "GET";
}

// The request as sent. It is written out here rather than by the HTTP
// library, whose header writer trims the blank of "Bearer " when the secret
// is empty.
Result<std::string> build_message(const ControllerRequest& request) {
  if (!valid_header_value(request.authorization)) {
    return std::unexpected(transport_error(TransportFailure::build, "控制请求头无效"));
  }
  std::string message = fmt::format("{} {} HTTP/1.1\r\nHost: {}:{}\r\nAuthorization: {}\r\n",
                                    method_text(request.method), request.url.target(),
                                    request.url.host, request.url.port, request.authorization);
  bool has_body = request.json_body.has_value();
  if (has_body) message += "Content-Type: application/json\r\n";
  if (has_body || request.method == Method::put || request.method == Method::patch ||
      request.method == Method::post) {
    message += fmt::format("Content-Length: {}\r\n", has_body ? request.json_body->size() : 0);
  }
  message += "\r\n";
  if (has_body) message += *request.json_body;
  return message;
}

Clock::time_point earliest(Clock::time_point a, std::optional<Clock::time_point> b) {
  return b && *b < a ? *b : a;
}

void set_expiry(beast::tcp_stream& stream, std::optional<Clock::time_point> deadline) {
  if (deadline)
    stream.expires_at(*deadline);
  else
    stream.expires_never();
}

Task<Attempt> send_attempt(ControllerClient client, ControllerRequest request,
                           std::optional<std::chrono::milliseconds> head_limit) {
  Attempt out{std::unexpected(Error())};
  auto message = build_message(request);
  if (!message) {
    out.result = std::unexpected(std::move(message.error()));
    co_return out;
  }
  boost::system::error_code address_ec;
  auto address = asio::ip::make_address(request.url.host, address_ec);
  if (address_ec) {
    out.result = std::unexpected(transport_error(TransportFailure::build, "无效 API URL"));
    co_return out;
  }

  const ControllerTimeouts& limits = client.timeouts();
  auto executor = co_await asio::this_coro::executor;
  auto exchange = std::make_unique<ControllerResponse::Exchange>(executor);
  Clock::time_point start = Clock::now();
  if (request.total_limit) exchange->total_deadline = start + limits.total;
  std::optional<Clock::time_point> head_deadline = exchange->total_deadline;
  bool head_limit_binds = false;
  if (head_limit && (!head_deadline || start + *head_limit <= *head_deadline)) {
    head_deadline = start + *head_limit;
    head_limit_binds = true;
  }

  auto timed_out = [&](bool during_head) {
    out.head_limit_elapsed = during_head && head_limit_binds;
    out.result =
        std::unexpected(transport_error(TransportFailure::timeout, "等待 mihomo 控制接口响应超时"));
  };

  Clock::time_point connect_deadline = earliest(start + limits.connect, head_deadline);
  bool connect_limit_binds = connect_deadline == start + limits.connect;
  exchange->stream.expires_at(connect_deadline);
  auto [connect_ec] = co_await exchange->stream.async_connect(
      asio::ip::tcp::endpoint(address, request.url.port), use_tuple);
  if (connect_ec == beast::error::timeout) {
    if (connect_limit_binds) {
      out.result =
          std::unexpected(transport_error(TransportFailure::timeout, "连接 mihomo 控制接口超时"));
    } else {
      timed_out(true);
    }
    co_return out;
  }
  if (connect_ec) {
    // The system error stays in the chain as the cause, so that callers can
    // tell its kind (a refused connection from an unreachable port).
    out.result = std::unexpected(
        Error::from_error_code(connect_ec)
            .context(fmt::format("无法连接 mihomo 控制端口：{}", system_text(connect_ec)))
            .with_payload(TransportFailure::connect));
    co_return out;
  }

  set_expiry(exchange->stream, head_deadline);
  auto [write_ec, written] =
      co_await asio::async_write(exchange->stream, asio::buffer(*message), use_tuple);
  if (write_ec == beast::error::timeout) {
    timed_out(true);
    co_return out;
  }
  if (write_ec) {
    out.result = std::unexpected(
        transport_error(TransportFailure::request,
                        fmt::format("发送 mihomo 控制请求失败：{}", system_text(write_ec))));
    co_return out;
  }

  auto [read_ec, head_bytes] = co_await http::async_read_header(
      exchange->stream, exchange->http->buffer, exchange->http->parser, use_tuple);
  if (read_ec == beast::error::timeout) {
    timed_out(true);
    co_return out;
  }
  if (read_ec) {
    out.result = std::unexpected(
        transport_error(TransportFailure::request,
                        fmt::format("读取 mihomo 控制响应头失败：{}", system_text(read_ec))));
    co_return out;
  }

  set_expiry(exchange->stream, exchange->total_deadline);
  out.result = ControllerResponse(std::move(exchange));
  co_return out;
}

bool retryable(const Error& error) {
  const TransportFailure* kind = transport_failure(error);
  return kind && *kind != TransportFailure::build;
}

}  // namespace

Task<Result<ControllerResponse>> send_with_retry(ControllerClient client,
                                                 ControllerRequest request) {
  ControllerRequest duplicate = request;
  Attempt first =
      co_await send_attempt(client, std::move(request), client.timeouts().first_attempt);
  if (first.result) co_return std::move(first.result);
  Error first_error = std::move(first.result.error());
  if (!retryable(first_error)) co_return std::unexpected(std::move(first_error));

  Attempt second =
      co_await send_attempt(client, std::move(duplicate), client.timeouts().retry_attempt);
  if (second.result) co_return std::move(second.result);
  Error retry_error = second.head_limit_elapsed
                          ? transport_error(TransportFailure::timeout, "控制查询重试超时")
                          : std::move(second.result.error());
  Error first_part = std::move(retry_error)
                         .context(first_error.message())
                         .with_payload(*transport_failure(first_error));
  co_return std::unexpected(
      std::move(first_part).context("mihomo 控制查询失败，已用新连接重试一次"));
}

Task<Result<ControllerResponse>> send_get(ControllerClient client, ControllerUrl url) {
  ControllerRequest request = controller_request(client, Method::get, std::move(url));
  co_return co_await send_with_retry(std::move(client), std::move(request));
}

Task<Result<ControllerResponse>> get_checked(ControllerClient client, std::string path) {
  Result<ControllerUrl> url = controller_url(client, {path});
  if (!url) co_return std::unexpected(std::move(url.error()));
  Result<ControllerResponse> response = co_await send_get(client, std::move(*url));
  if (!response)
    co_return std::unexpected(std::move(response.error()).context("无法连接 mihomo 控制接口"));
  co_return check_status(std::move(*response));
}

Task<Result<ControllerResponse>> send_plain(ControllerClient client, ControllerRequest request) {
  Attempt attempt = co_await send_attempt(std::move(client), std::move(request), std::nullopt);
  co_return std::move(attempt.result);
}

Result<ControllerResponse> check_status(ControllerResponse response) {
  unsigned status = response.status();
  if (status >= 200 && status <= 299) return response;
  return std::unexpected(api_response_error(static_cast<std::uint16_t>(status)));
}

Result<void> check_declared_length(const ControllerResponse& response) {
  std::optional<std::uint64_t> declared = response.content_length();
  if (declared && *declared > CONTROLLER_BODY_LIMIT) {
    return std::unexpected(Error("mihomo API 响应超过 32 MiB 限制"));
  }
  return {};
}

Task<Result<std::string>> read_controller_bytes(ControllerResponse response) {
  Result<void> declared = check_declared_length(response);
  if (!declared) co_return std::unexpected(std::move(declared.error()));
  std::string body;
  std::size_t total = 0;
  for (;;) {
    body.resize(total + CONTROLLER_PIECE_SIZE);
    Result<std::size_t> got =
        co_await response.read_some(body.data() + total, CONTROLLER_PIECE_SIZE);
    if (!got) co_return std::unexpected(std::move(got.error()));
    if (*got == 0) break;
    total += *got;
    if (total > CONTROLLER_BODY_LIMIT) {
      co_return std::unexpected(Error("API 响应超过 32 MiB 限制"));
    }
  }
  body.resize(total);
  co_return body;
}

namespace detail {

struct BodyConnection {
  int socket = -1;
  std::unique_ptr<HttpState> http;
  std::optional<Clock::time_point> deadline;
  ~BodyConnection() {
    if (socket >= 0) ::close(socket);
  }
};

void BodyConnectionDeleter::operator()(BodyConnection* connection) const {
  delete connection;
}

BodyConnectionPtr take_body_connection(ControllerResponse response) {
  std::unique_ptr<ControllerResponse::Exchange> exchange = std::move(response).take_exchange();
  if (!exchange) return nullptr;
  BodyConnectionPtr connection(new BodyConnection);
  connection->http = std::move(exchange->http);
  connection->deadline = exchange->total_deadline;
  // The socket leaves the runtime's reactor here, on the runtime's own
  // thread; what is left of the exchange (its timer) goes with it.
  boost::system::error_code ec;
  if (exchange->stream.socket().is_open())
    connection->socket = exchange->stream.socket().release(ec);
  if (ec) connection->socket = -1;
  return connection;
}

// A large body of declared length on its way into one buffer, filled by a
// thread of its own. `progress` holds the bytes in place and, once the
// thread is done, whether the body ended or failed; the decoder waits on it
// only when it has caught up with the bytes in place.
struct ChannelBodyReader::ReadAhead {
  static constexpr std::uint64_t kEnded = std::uint64_t{1} << 62;
  static constexpr std::uint64_t kFailed = std::uint64_t{1} << 63;
  static constexpr std::uint64_t kBytes = kEnded - 1;

  ReadAhead(std::size_t length, int wake) : length(length), bytes(new char[length]), wake(wake) {}
  ~ReadAhead() { ::close(wake); }
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  void publish(std::uint64_t state) {
    progress.store(state);
    // Paired with the decoder's flag before its last look: either it sees
    // the new state or this sees the flag and wakes it.
    if (waiting.load()) progress.notify_one();
  }

  std::size_t length;
  std::unique_ptr<char[]> bytes;  // not cleared: only the socket writes it
  int wake;                       // an event that ends the thread's waits
  std::atomic<std::uint64_t> progress{0};
  std::atomic<bool> waiting{false};
  std::atomic<bool> stopping{false};
  // The decoder met the failure the thread ended with.
  bool failure_seen = false;
  std::jthread thread;
};

ChannelBodyReader::ChannelBodyReader(BodyConnectionPtr connection)
    : connection_(std::move(connection)) {
  if (!connection_ || connection_->socket < 0) return;
  auto& parser = connection_->http->parser;
  boost::optional<std::uint64_t> length = parser.content_length();
  if (parser.is_done() || parser.chunked() || !length || *length < CONTROLLER_READ_AHEAD_FROM ||
      *length > CONTROLLER_BODY_LIMIT) {
    return;
  }
  // Without the event, the memory or the thread the body is read on the
  // decoder's thread as a small one is.
  int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return;
  try {
    ahead_ = std::make_unique<ReadAhead>(static_cast<std::size_t>(*length), wake);
  } catch (const std::bad_alloc&) {
    ::close(wake);
    return;
  }
  try {
    ahead_->thread = std::jthread([this] { read_ahead(); });
  } catch (const std::system_error&) {
    ahead_.reset();
  }
}

ChannelBodyReader::~ChannelBodyReader() {
  finish();
}

void ChannelBodyReader::finish() {
  if (!ahead_) return;
  if (ahead_->thread.joinable()) {
    ahead_->stopping.store(true);
    std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(ahead_->wake, &one, sizeof one);
    ahead_->thread.join();
  }
  if (!ahead_->failure_seen) failure_.reset();
}

void ChannelBodyReader::read_ahead() {
  ReadAhead& a = *ahead_;
  std::size_t filled = 0;
  try {
    while (filled < a.length) {
      std::size_t got = pull(a.bytes.get() + filled, a.length - filled);
      if (got == 0) break;
      filled += got;
      a.publish(filled);
    }
    a.publish(filled | ReadAhead::kEnded);
  } catch (...) {
    // A read failure (its error kept in `failure_`), the stop, or anything
    // the thread cannot carry further: the decoder learns of it.
    a.publish(filled | ReadAhead::kFailed);
  }
}

const char* ChannelBodyReader::in_place() const {
  return ahead_ ? ahead_->bytes.get() : nullptr;
}

std::size_t ChannelBodyReader::wait_beyond(std::size_t have) {
  if (!ahead_) return have;
  ReadAhead& a = *ahead_;
  for (;;) {
    std::uint64_t state = a.progress.load(std::memory_order_acquire);
    auto bytes = static_cast<std::size_t>(state & ReadAhead::kBytes);
    if (bytes > have || (state & ReadAhead::kEnded)) return bytes;
    if (state & ReadAhead::kFailed) {
      // The thread has ended; its failure is the body's, as if the decoder
      // had met it reading (and meets it again if it looks again).
      if (a.thread.joinable()) a.thread.join();
      a.failure_seen = true;
      if (!failure_) failure_ = body_read_error(asio::error::operation_aborted);
      CodecError thrown{failure_->chain_text()};
      thrown.input_failure = true;
      throw thrown;
    }
    a.waiting.store(true);
    if (a.progress.load() == state) a.progress.wait(state);
    a.waiting.store(false);
  }
}

std::size_t ChannelBodyReader::size_hint() const {
  if (ahead_) return ahead_->length;
  if (!connection_) return 0;
  auto length = connection_->http->parser.content_length();
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(length.value_or(0), CONTROLLER_BODY_LIMIT));
}

void ChannelBodyReader::fail(Error failure) {
  ended_ = true;
  connection_.reset();
  failure_ = std::move(failure);
  CodecError thrown{failure_->chain_text()};
  thrown.input_failure = true;
  throw thrown;
}

std::size_t ChannelBodyReader::receive(char* data, std::size_t size) {
  BodyConnection& c = *connection_;
  if (c.socket < 0) fail(body_read_error(asio::error::bad_descriptor));
  for (;;) {
    // A read-ahead no longer wanted ends here (its decoder has stopped).
    if (ahead_ && ahead_->stopping.load()) throw CodecError{"body read stopped"};
    // Each read keeps to the request's total time limit, as the async reads
    // do: one that starts after it has passed fails at once.
    int wait_ms = -1;
    if (c.deadline) {
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*c.deadline - Clock::now());
      if (left.count() <= 0) fail(body_read_error(beast::error::timeout));
      wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 60'000));
    }
    ssize_t n = ::recv(c.socket, data, size, MSG_DONTWAIT);
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
      fail(body_read_error({errno, boost::system::system_category()}));
    pollfd ready[2] = {{c.socket, POLLIN, 0}, {ahead_ ? ahead_->wake : -1, POLLIN, 0}};
    if (::poll(ready, ahead_ ? 2 : 1, wait_ms) < 0 && errno != EINTR)
      fail(body_read_error({errno, boost::system::system_category()}));
  }
}

std::size_t ChannelBodyReader::count(std::size_t got) {
  total_ += got;
  if (total_ > CONTROLLER_BODY_LIMIT) fail(Error("API 响应超过 32 MiB 限制"));
  return got;
}

std::size_t ChannelBodyReader::read(char* buffer, std::size_t capacity) {
  // It waits on the socket: on an async thread that wait would hold up
  // everything else the thread runs.
  expect_blocking_pool("ChannelBodyReader::read");
  if (!ahead_) return pull(buffer, capacity);
  if (capacity == 0) return 0;
  std::size_t in_place = wait_beyond(handed_);
  std::size_t n = std::min(capacity, in_place - handed_);
  std::memcpy(buffer, ahead_->bytes.get() + handed_, n);
  handed_ += n;
  return n;
}

std::size_t ChannelBodyReader::pull(char* buffer, std::size_t capacity) {
  if (ended_ || !connection_ || capacity == 0) return 0;
  if (direct_left_) {
    if (*direct_left_ == 0) {
      ended_ = true;
      return 0;
    }
    std::size_t got =
        receive(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(capacity, *direct_left_)));
    // The connection ended before the declared length: the parser's own
    // verdict on such a body.
    if (got == 0) fail(body_read_error(http::error::partial_message));
    *direct_left_ -= got;
    return count(got);
  }
  HttpState& state = *connection_->http;
  auto& parser = state.parser;
  for (;;) {
    if (parser.is_done()) {
      ended_ = true;
      return 0;
    }
    if (state.buffer.size() > 0) {
      parser.get().body().data = buffer;
      parser.get().body().size = capacity;
      boost::system::error_code ec;
      std::size_t used = parser.put(state.buffer.data(), ec);
      state.buffer.consume(used);
      std::size_t got = capacity - parser.get().body().size;
      if (ec == http::error::need_buffer || ec == http::error::need_more) ec = {};
      if (ec) fail(body_read_error(ec));
      if (got > 0) return count(got);
      // A chunk header taken without body bytes: parse on.
      if (used > 0) continue;
    }
    // Once the parser has handed out what it held, the rest of a body of
    // declared length needs no framing: it goes from the socket straight
    // into the decoder's buffer, in pieces as large as the decoder takes,
    // without a copy through the parse buffer.
    if (!parser.chunked()) {
      if (auto left = parser.content_length_remaining()) {
        direct_left_ = *left;
        return pull(buffer, capacity);
      }
    }
    auto space = state.buffer.prepare(kReadSize);
    std::size_t n = receive(static_cast<char*>(space.data()), space.size());
    if (n > 0) {
      state.buffer.commit(n);
      continue;
    }
    // The end of the stream ends a body that runs to it; any other body
    // is cut short.
    boost::system::error_code ec;
    parser.put_eof(ec);
    if (ec) fail(body_read_error(ec));
    ended_ = true;
    return 0;
  }
}

}  // namespace detail

}  // namespace vantrell::core::controller
