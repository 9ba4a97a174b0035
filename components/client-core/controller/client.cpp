#include "client-core/controller/client.hpp"

#include <algorithm>

#include <fmt/format.h>
#include <cstring>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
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

void RecentMeasurements::replace(
    std::vector<std::shared_ptr<const MeasurementDiagnostic>> records) {
  std::lock_guard lock(mutex_);
  records_.assign(std::make_move_iterator(records.begin()), std::make_move_iterator(records.end()));
  while (records_.size() > capacity)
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

struct ControllerResponse::Exchange {
  explicit Exchange(const asio::any_io_executor& executor) : stream(executor) {
    parser.body_limit(boost::none);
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

class BodyChannel {
 public:
  using Channel =
      boost::asio::experimental::concurrent_channel<void(boost::system::error_code, BodyPiece)>;
  explicit BodyChannel(const boost::asio::any_io_executor& executor) : channel(executor, 2) {}
  Channel channel;
};

std::shared_ptr<BodyChannel> make_body_channel(const boost::asio::any_io_executor& executor) {
  return std::make_shared<BodyChannel>(executor);
}

ChannelBodyReader::ChannelBodyReader(std::shared_ptr<BodyChannel> channel)
    : channel_(std::move(channel)) {}

ChannelBodyReader::~ChannelBodyReader() {
  channel_->channel.close();
}

std::size_t ChannelBodyReader::read(char* buffer, std::size_t capacity) {
  // It waits on a future for the event loop's next piece: on the loop itself
  // that wait would never end.
  expect_blocking_pool("ChannelBodyReader::read");
  while (used_ == piece_.size()) {
    if (ended_) return 0;
    BodyPiece next;
    try {
      next = channel_->channel.async_receive(boost::asio::use_future).get();
    } catch (...) {
      // The pump went away without ending the body (its task was dropped):
      // that is the end of the input.
      ended_ = true;
      return 0;
    }
    if (next.failure) {
      ended_ = true;
      failure_ = std::move(next.failure);
      CodecError failure{failure_->chain_text()};
      failure.input_failure = true;
      throw failure;
    }
    if (next.end) {
      ended_ = true;
      return 0;
    }
    piece_ = std::move(next.bytes);
    used_ = 0;
  }
  std::size_t n = std::min(capacity, piece_.size() - used_);
  std::memcpy(buffer, piece_.data() + used_, n);
  used_ += n;
  return n;
}

namespace {

// Closes the channel when the pump ends without having ended the body, so a
// decoder waiting for the next piece sees the end of the input.
struct PumpGuard {
  std::shared_ptr<BodyChannel> channel;
  bool ended = false;
  ~PumpGuard() {
    if (!ended) channel->channel.close();
  }
};

Task<bool> send_piece(std::shared_ptr<BodyChannel> channel, BodyPiece piece) {
  auto [ec] =
      co_await channel->channel.async_send(boost::system::error_code{}, std::move(piece),
                                           boost::asio::as_tuple(boost::asio::use_awaitable));
  co_return !ec;
}

Task<void> pump_body(ControllerResponse response, std::shared_ptr<BodyChannel> channel) {
  PumpGuard guard{channel};
  std::size_t total = 0;
  for (;;) {
    std::string bytes(CONTROLLER_PIECE_SIZE, '\0');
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
    bool sent = co_await send_piece(channel, std::move(piece));
    // A closed channel means the decoder has finished already.
    if (!sent) co_return;
    if (last) {
      guard.ended = true;
      co_return;
    }
  }
}

}  // namespace

void start_body_pump(const boost::asio::any_io_executor& executor, ControllerResponse response,
                     std::shared_ptr<BodyChannel> channel) {
  boost::asio::co_spawn(executor, pump_body(std::move(response), std::move(channel)),
                        boost::asio::detached);
}

}  // namespace detail

}  // namespace vantrell::core::controller
