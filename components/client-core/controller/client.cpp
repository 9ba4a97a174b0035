#include "client-core/controller/client.hpp"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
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
  while (records_.size() > capacity)
    records_.pop_front();
}

std::vector<std::shared_ptr<const MeasurementDiagnostic>> RecentMeasurements::snapshot() const {
  std::lock_guard lock(mutex_);
  return {records_.begin(), records_.end()};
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

struct ControllerResponse::Exchange {
  explicit Exchange(const asio::any_io_executor& executor) : stream(executor) {
    parser.body_limit(boost::none);
    // Each network read fills what the buffer has room for (512 bytes when
    // it has none): with room for four pieces one read serves four pieces,
    // which the parser then hands out without touching the socket.
    buffer.reserve(4 * CONTROLLER_PIECE_SIZE);
  }

  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  http::response_parser<http::buffer_body> parser;
  std::optional<Clock::time_point> total_deadline;
};

ControllerResponse::ControllerResponse() = default;
ControllerResponse::ControllerResponse(std::unique_ptr<Exchange> exchange)
    : exchange_(std::move(exchange)) {}
ControllerResponse::ControllerResponse(ControllerResponse&&) noexcept = default;
ControllerResponse& ControllerResponse::operator=(ControllerResponse&&) noexcept = default;
ControllerResponse::~ControllerResponse() = default;

unsigned ControllerResponse::status() const {
  return exchange_ ? exchange_->parser.get().result_int() : 0;
}

std::optional<std::uint64_t> ControllerResponse::content_length() const {
  if (!exchange_) return std::nullopt;
  auto length = exchange_->parser.content_length();
  if (!length) return std::nullopt;
  return *length;
}

Task<Result<std::size_t>> ControllerResponse::read_some(char* data, std::size_t size) {
  if (!exchange_) co_return 0;
  auto& parser = exchange_->parser;
  while (!parser.is_done()) {
    parser.get().body().data = data;
    parser.get().body().size = size;
    auto [ec, used] =
        co_await http::async_read_some(exchange_->stream, exchange_->buffer, parser, use_tuple);
    std::size_t got = size - parser.get().body().size;
    if (ec == http::error::need_buffer) ec = {};
    if (ec == beast::error::timeout) {
      co_return std::unexpected(
          transport_error(TransportFailure::timeout, "读取 mihomo 控制响应超时"));
    }
    if (ec) {
      co_return std::unexpected(transport_error(
          TransportFailure::body, fmt::format("读取 mihomo 控制响应失败：{}", system_text(ec))));
    }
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

  auto [read_ec, head_bytes] = co_await http::async_read_header(exchange->stream, exchange->buffer,
                                                                exchange->parser, use_tuple);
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

// At most two pieces between the pump (an async task, which must not block
// its thread) and the reader (a blocking-pool thread, which may). The reader
// sleeps on a condition variable only when no piece is there; the pump, when
// both slots are taken, waits on a one-slot signal of its own that the
// reader sends once it has taken both. Buffers the reader has used come back
// for the pump to fill again.
//
// Nothing here belongs to the async runtime: the signal lives in the pump's
// frame and is known here only while the pump runs, so the reader may
// outlive the runtime.
class BodyChannel {
 public:
  using Signal = asio::experimental::concurrent_channel<void(boost::system::error_code)>;
  enum class Put { done, full, closed };

  explicit BodyChannel(std::uint64_t declared_length) : declared_length_(declared_length) {}

  std::uint64_t declared_length() const { return declared_length_; }

  // Pump side: `room` wakes the pump until detach_pump.
  void attach_pump(Signal& room) {
    std::lock_guard lock(mutex_);
    room_ = &room;
  }

  // Pump side: the pump stops; the reader sees the end of the body once it
  // has taken the pieces already queued.
  void detach_pump() {
    {
      std::lock_guard lock(mutex_);
      room_ = nullptr;
      finished_ = true;
    }
    arrived_.notify_one();
  }

  // Pump side: a buffer to fill, one the reader gave back when there is one.
  std::string take_buffer() {
    std::lock_guard lock(mutex_);
    if (spare_.empty()) return {};
    std::string buffer = std::move(spare_.back());
    spare_.pop_back();
    return buffer;
  }

  // Pump side: queues `piece` unless both slots are taken (then the pump
  // waits for its signal and tries again) or the reader is gone.
  Put try_put(BodyPiece& piece) {
    bool wake_reader = false;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return Put::closed;
      if (count_ == slots) {
        pump_waiting_ = true;
        return Put::full;
      }
      queue_[(first_ + count_) % slots] = std::move(piece);
      ++count_;
      wake_reader = reader_waiting_;
    }
    if (wake_reader) arrived_.notify_one();
    return Put::done;
  }

  // Reader side: the next piece, waiting for it; an end piece once the pump
  // has stopped and every piece is taken. `used` is the buffer of the piece
  // read before.
  BodyPiece receive(std::string used) {
    BodyPiece next;
    std::unique_lock lock(mutex_);
    if (used.capacity() > 0 && spare_.size() < slots) spare_.push_back(std::move(used));
    reader_waiting_ = true;
    arrived_.wait(lock, [this] { return count_ > 0 || finished_; });
    reader_waiting_ = false;
    if (count_ == 0) {
      next.end = true;
      return next;
    }
    next = std::move(queue_[first_]);
    first_ = (first_ + 1) % slots;
    --count_;
    // The pump is woken when the last queued piece is taken: one wake-up of
    // the async thread per two pieces, each of which costs a system call here
    // and pulls that thread onto this one's processor. The piece just taken
    // keeps the decoder busy while the pump fills both slots again.
    if (count_ == 0) wake_pump();
    return next;
  }

  // Reader side: the reader is gone; a waiting pump stops.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    wake_pump();
  }

 private:
  static constexpr std::size_t slots = 2;

  // Under the lock, which keeps the pump's signal alive meanwhile. The
  // signal's completion runs on the pump's own executor.
  void wake_pump() {
    if (pump_waiting_ && room_) {
      pump_waiting_ = false;
      room_->try_send(boost::system::error_code{});
    }
  }

  const std::uint64_t declared_length_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::array<BodyPiece, slots> queue_;
  std::size_t first_ = 0;
  std::size_t count_ = 0;
  std::vector<std::string> spare_;
  Signal* room_ = nullptr;
  bool reader_waiting_ = false;
  bool pump_waiting_ = false;
  bool finished_ = false;
  bool closed_ = false;
};

std::shared_ptr<BodyChannel> make_body_channel(std::uint64_t declared_length) {
  return std::make_shared<BodyChannel>(declared_length);
}

ChannelBodyReader::ChannelBodyReader(std::shared_ptr<BodyChannel> channel)
    : channel_(std::move(channel)) {}

ChannelBodyReader::~ChannelBodyReader() {
  channel_->close();
}

std::size_t ChannelBodyReader::size_hint() const {
  return static_cast<std::size_t>(
      std::min<std::uint64_t>(channel_->declared_length(), CONTROLLER_BODY_LIMIT));
}

std::size_t ChannelBodyReader::read(char* buffer, std::size_t capacity) {
  // It waits on a future for the event loop's next piece: on the loop itself
  // that wait would never end.
  expect_blocking_pool("ChannelBodyReader::read");
  while (used_ == piece_.size()) {
    if (ended_ || !next_piece()) return 0;
  }
  std::size_t n = std::min(capacity, piece_.size() - used_);
  std::memcpy(buffer, piece_.data() + used_, n);
  used_ += n;
  return n;
}

bool ChannelBodyReader::next_piece() {
  BodyPiece next = channel_->receive(std::move(piece_));
  piece_.clear();
  used_ = 0;
  if (next.failure) {
    ended_ = true;
    failure_ = std::move(next.failure);
    CodecError failure{failure_->chain_text()};
    failure.input_failure = true;
    throw failure;
  }
  if (next.end) {
    ended_ = true;
    return false;
  }
  piece_ = std::move(next.bytes);
  return true;
}

namespace {

// Ends the body for the reader when the pump's frame goes: after the body's
// end, when its task is dropped midway, and also when the task is dropped
// before it ever ran (a parameter of the frame, not a local).
class PumpEnd {
 public:
  explicit PumpEnd(std::shared_ptr<BodyChannel> channel) : channel_(std::move(channel)) {}
  PumpEnd(PumpEnd&&) noexcept = default;
  PumpEnd& operator=(PumpEnd&&) = delete;
  ~PumpEnd() {
    if (channel_) channel_->detach_pump();
  }
  BodyChannel& channel() const { return *channel_; }

 private:
  std::shared_ptr<BodyChannel> channel_;
};

// Makes the pump's signal known to the channel while it lives; declared after
// the signal, so it goes first.
struct PumpAttachment {
  BodyChannel& channel;
  PumpAttachment(BodyChannel& c, BodyChannel::Signal& room) : channel(c) {
    channel.attach_pump(room);
  }
  ~PumpAttachment() { channel.detach_pump(); }
  PumpAttachment(const PumpAttachment&) = delete;
  PumpAttachment& operator=(const PumpAttachment&) = delete;
};

// False when the reader is gone.
Task<bool> put_piece(BodyChannel& channel, BodyChannel::Signal& room, BodyPiece piece) {
  for (;;) {
    switch (channel.try_put(piece)) {
      case BodyChannel::Put::done:
        co_return true;
      case BodyChannel::Put::closed:
        co_return false;
      case BodyChannel::Put::full:
        co_await room.async_receive(use_tuple);
        break;
    }
  }
}

Task<void> pump_body(ControllerResponse response, PumpEnd end) {
  BodyChannel& channel = end.channel();
  BodyChannel::Signal room(co_await asio::this_coro::executor, 1);
  PumpAttachment attached(channel, room);
  std::size_t total = 0;
  for (;;) {
    std::string bytes = channel.take_buffer();
    bytes.resize(CONTROLLER_PIECE_SIZE);
    Result<std::size_t> got = co_await response.read_some(bytes.data(), bytes.size());
    BodyPiece piece;
    if (!got) {
      piece.failure = std::move(got.error());
    } else if (*got == 0) {
      piece.end = true;
    } else {
      total += *got;
      if (total > CONTROLLER_BODY_LIMIT) {
        piece.failure = Error("API 响应超过 32 MiB 限制");
      } else {
        bytes.resize(*got);
        piece.bytes = std::move(bytes);
      }
    }
    bool last = piece.end || piece.failure.has_value();
    // A closed channel means the decoder has finished already.
    if (!co_await put_piece(channel, room, std::move(piece)) || last) co_return;
  }
}

}  // namespace

void start_body_pump(const boost::asio::any_io_executor& executor, ControllerResponse response,
                     std::shared_ptr<BodyChannel> channel) {
  boost::asio::co_spawn(executor, pump_body(std::move(response), PumpEnd(std::move(channel))),
                        boost::asio::detached);
}

}  // namespace detail

}  // namespace vantrell::core::controller
