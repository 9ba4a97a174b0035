#pragma once

// The client of the core's HTTP controller on 127.0.0.1: base address, bearer
// secret, request building, one retry of a read on a fresh connection, the
// status check and the 32 MiB reply cap. Replies are decoded on the blocking
// pool, off the async threads.
//
// Every request opens a new TCP connection (nothing is kept idle), uses no
// proxy and follows no redirect. Connecting may take 2 s and a whole request
// 8 s; reads (`send_with_retry`) wait at most 8 s for the reply head and, on
// a time-out, a failed connection or a broken request, try once more on a new
// connection with 2 s for the head.
//
// A client is cheap to copy; copies share the secret, the limits, the
// blocking pool and the queue of recent measurements. The blocking pool must
// outlive every client and operation that uses it. Operations take their
// arguments by value so that they stay valid across suspensions.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/codec/text_reader.hpp"
#include "client-core/controller/api_error.hpp"
#include "client-core/controller/replies.hpp"
#include "client-core/controller/url.hpp"
#include "client-core/error/error.hpp"

namespace vantrell::core {
// The record of one delay measurement run, owned by the measurement code.
struct MeasurementDiagnostic;
}  // namespace vantrell::core

namespace vantrell::core::controller {

template <class T>
using Task = boost::asio::awaitable<T>;

inline constexpr std::size_t CONTROLLER_BODY_LIMIT = 32 * 1024 * 1024;
inline constexpr std::size_t CONTROLLER_PIECE_SIZE = 16 * 1024;
// Bodies of declared length from this size on are read ahead of the decoder.
inline constexpr std::size_t CONTROLLER_READ_AHEAD_FROM = 256 * 1024;

struct ControllerTimeouts {
  std::chrono::milliseconds connect{2000};
  std::chrono::milliseconds total{8000};          // connect to the end of the body
  std::chrono::milliseconds first_attempt{8000};  // wait for the reply head of a read
  std::chrono::milliseconds retry_attempt{2000};  // the same for its retry
};

// The most recent finished measurement records, oldest first, at most four;
// shared by every copy of a client and handed on to the client that replaces
// it.
class RecentMeasurements {
 public:
  static constexpr std::size_t kCapacity = 4;
  void push(std::shared_ptr<const MeasurementDiagnostic> record);
  std::vector<std::shared_ptr<const MeasurementDiagnostic>> snapshot() const;
  // Replaces the contents with `records` (oldest first), keeping the last
  // `capacity` of them.
  void replace(std::vector<std::shared_ptr<const MeasurementDiagnostic>> records);

 private:
  mutable std::mutex mutex_;
  std::deque<std::shared_ptr<const MeasurementDiagnostic>> records_;
};

enum class Method : std::uint8_t { get, put, patch, post, delete_ };

// One request, built and not sent.
struct ControllerRequest {
  Method method = Method::get;
  ControllerUrl url;
  std::string authorization;  // "Bearer " + secret; sensitive: never logged
  std::optional<std::string> json_body;
  // A request without total time limit may stream for as long as the core
  // keeps the reply open (the log stream).
  bool total_limit = true;
};

class ControllerClient {
 public:
  // A client of the controller on 127.0.0.1:`controller_port`.
  static Result<ControllerClient> create(std::uint16_t controller_port, std::string secret,
                                         BlockingPool& pool, ControllerTimeouts timeouts = {});

  // From any settings record with `controller_port` and `secret`.
  template <class S>
  requires requires(const S& s) {
    std::uint16_t{s.controller_port};
    std::string{s.secret};
  }
  static Result<ControllerClient> from_settings(const S& settings, BlockingPool& pool) {
    return create(settings.controller_port, settings.secret, pool);
  }

  const ControllerUrl& base() const { return shared_->base; }
  const ControllerTimeouts& timeouts() const { return shared_->timeouts; }
  BlockingPool& blocking_pool() const { return *shared_->pool; }
  const std::shared_ptr<RecentMeasurements>& recent_measurements() const { return recent_; }
  // Takes over the queue of recent measurements of `other` (the same queue,
  // not a copy).
  void share_recent_measurements(const ControllerClient& other) { recent_ = other.recent_; }

 private:
  struct Shared {
    ControllerUrl base;
    std::string secret;  // sensitive: never logged
    ControllerTimeouts timeouts;
    BlockingPool* pool = nullptr;
  };
  ControllerClient() = default;

  std::shared_ptr<const Shared> shared_;
  std::shared_ptr<RecentMeasurements> recent_;

  friend ControllerRequest controller_request(const ControllerClient& client, Method method,
                                              ControllerUrl url);
};

// A new client from the settings' port and secret that keeps the queue of
// recent measurements of the client it replaces.
template <class S>
Result<ControllerClient> controller_client_for(const S& settings,
                                               const ControllerClient& replaced) {
  auto client = ControllerClient::create(settings.controller_port, settings.secret,
                                         replaced.blocking_pool(), replaced.timeouts());
  if (client) client->share_recent_measurements(replaced);
  return client;
}

// A reply whose head has arrived; the body is read on demand. Dropping it
// closes the connection.
class ControllerResponse {
 public:
  struct Exchange;

  ControllerResponse();
  explicit ControllerResponse(std::unique_ptr<Exchange> exchange);
  ControllerResponse(ControllerResponse&&) noexcept;
  ControllerResponse& operator=(ControllerResponse&&) noexcept;
  ~ControllerResponse();

  unsigned status() const;
  std::optional<std::uint64_t> content_length() const;
  // Reads the next body bytes as they arrive into `data` (at most `size`);
  // 0 at the end of the body.
  Task<Result<std::size_t>> read_some(char* data, std::size_t size);
  // The exchange, leaving the response empty.
  std::unique_ptr<Exchange> take_exchange() &&;

 private:
  std::unique_ptr<Exchange> exchange_;
};

// `base` of the client with its path replaced by the percent-encoded segments.
Result<ControllerUrl> controller_url(const ControllerClient& client,
                                     std::initializer_list<std::string_view> segments);

// A request with the bearer header; an empty secret still sends "Bearer ".
ControllerRequest controller_request(const ControllerClient& client, Method method,
                                     ControllerUrl url);

// Sends a read with one retry on a new connection (see the header comment).
// When both attempts fail the error reads "mihomo 控制查询失败，已用新连接重试一次"
// with the first failure's message and then the retry's failure as causes.
Task<Result<ControllerResponse>> send_with_retry(ControllerClient client,
                                                 ControllerRequest request);

// GET with retry.
Task<Result<ControllerResponse>> send_get(ControllerClient client, ControllerUrl url);

// One send, no retry, the client's own limits only.
Task<Result<ControllerResponse>> send_plain(ControllerClient client, ControllerRequest request);

// A 2xx reply passes; any other fails with ControllerStatusError and its body
// is dropped unread.
Result<ControllerResponse> check_status(ControllerResponse response);

// The whole body, at most CONTROLLER_BODY_LIMIT bytes: a declared length over
// it fails before reading ("mihomo API 响应超过 32 MiB 限制"), more bytes
// received than that fail as soon as they arrive ("API 响应超过 32 MiB 限制").
Task<Result<std::string>> read_controller_bytes(ControllerResponse response);

// The body handed to a decode step on the blocking pool, which reads it from
// the connection itself as it arrives. A small body is read on the decode
// step's own thread, into the decoder's window. A body of declared length
// from CONTROLLER_READ_AHEAD_FROM bytes on is read ahead by a thread of its
// own into one buffer of that length while the decoder works through what
// has arrived, so that reading and decoding overlap and the decoder sees the
// body as one piece of memory, as a decode from memory does. More than
// CONTROLLER_BODY_LIMIT bytes end the body with the read failure "API 响应超过
// 32 MiB 限制"; a declared length over the limit fails before anything is read
// ("mihomo API 响应超过 32 MiB 限制").
namespace detail {

// The connection of a reply whose head has been read, taken out of the async
// runtime: the socket, the bytes read past the head and the HTTP parser. It
// belongs to no runtime, so it may outlive the one that sent the request.
struct BodyConnection;
struct BodyConnectionDeleter {
  void operator()(BodyConnection* connection) const;
};
using BodyConnectionPtr = std::unique_ptr<BodyConnection, BodyConnectionDeleter>;

// Takes the connection out of `response` (none for an empty response). Runs
// on the runtime that read the head.
BodyConnectionPtr take_body_connection(ControllerResponse response);

// The decode step's reader: each read waits for body bytes on the connection
// (within the request's total time limit) and hands them to the decoder's
// buffer: through the HTTP parser while it frames them (chunks, the bytes
// read with the head), straight from the socket for the rest of a body of
// declared length. A large body of declared length is read ahead (see
// above): the reader then fills its buffer in place. Dropping the reader
// stops its read-ahead and closes the connection.
class ChannelBodyReader final : public codec::ByteSource {
 public:
  explicit ChannelBodyReader(BodyConnectionPtr connection);
  ~ChannelBodyReader() override;
  ChannelBodyReader(const ChannelBodyReader&) = delete;
  ChannelBodyReader& operator=(const ChannelBodyReader&) = delete;
  std::size_t read(char* buffer, std::size_t capacity) override;
  // The declared length of the body, 0 when it has none.
  std::size_t size_hint() const override;
  const char* in_place() const override;
  std::size_t wait_beyond(std::size_t have) override;
  // Stops the read-ahead, if one runs, and waits for its thread. A failure
  // it met after the decoder stopped is not the body's failure: the decoder
  // never saw it.
  void finish();
  // The read failure that ended the body, if one did (after `finish`).
  const std::optional<Error>& failure() const { return failure_; }

 private:
  struct ReadAhead;

  // The body's next bytes into `buffer` (at most `capacity`); 0 at its end.
  std::size_t pull(char* buffer, std::size_t capacity);
  // The read-ahead thread's work: the whole body into the buffer.
  void read_ahead();

  // Ends the body with `failure`, thrown as a CodecError with
  // `input_failure` set.
  [[noreturn]] void fail(Error failure);
  // Bytes from the socket into `data` (at most `size`) as they arrive;
  // 0 at the end of the stream.
  std::size_t receive(char* data, std::size_t size);
  // Counts `got` body bytes against the reply cap; returns `got`.
  std::size_t count(std::size_t got);

  BodyConnectionPtr connection_;
  std::optional<Error> failure_;
  std::uint64_t total_ = 0;
  // The body bytes still to come straight from the socket, once the parser
  // has handed out what it held of a body of declared length.
  std::optional<std::uint64_t> direct_left_;
  bool ended_ = false;
  // Only for a body read ahead; the bytes `read` has handed out of it.
  std::unique_ptr<ReadAhead> ahead_;
  std::size_t handed_ = 0;
};

// The decode step with the connection, moved to the blocking pool.
template <class T, class Decode>
struct StreamDecodeJob {
  BodyConnectionPtr connection;
  Decode decode;
  Result<T> operator()() {
    ChannelBodyReader reader(std::move(connection));
    Result<T> decoded = decode(static_cast<codec::ByteSource&>(reader));
    reader.finish();
    // A read failure surfaces with its own text, and keeps what it carries
    // (the transport failure kind) for the callers that classify it.
    if (!decoded && reader.failure()) return std::unexpected(*reader.failure());
    return decoded;
  }
};

}  // namespace detail

// The declared length check of the body, before anything is read.
Result<void> check_declared_length(const ControllerResponse& response);

// Decodes the body with `decode(codec::ByteSource&)`, which returns Result<T>,
// on the blocking pool while the body arrives.
template <class T, class Decode>
Task<Result<T>> read_controller_body(ControllerClient client, ControllerResponse response,
                                     Decode decode) {
  Result<void> declared = check_declared_length(response);
  if (!declared) co_return std::unexpected(std::move(declared.error()));
  // A named job rather than a temporary in the co_await expression: g++ 12
  // may destroy such temporaries twice.
  detail::StreamDecodeJob<T, Decode> job{detail::take_body_connection(std::move(response)),
                                         std::move(decode)};
  Result<T> decoded = co_await run_blocking(client.blocking_pool(), std::move(job));
  co_return decoded;
}

namespace detail {
template <class T>
struct DecodeReply {
  Result<T> operator()(codec::ByteSource& body) const { return decode_reply_from<T>(body); }
};
}  // namespace detail

// GET `url` with retry, status check and the decode of T. A send failure is
// returned as it is.
template <class T>
Task<Result<T>> get_decoded(ControllerClient client, ControllerUrl url) {
  Result<ControllerResponse> response = co_await send_get(client, std::move(url));
  if (!response) co_return std::unexpected(std::move(response.error()));
  Result<ControllerResponse> checked = check_status(std::move(*response));
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  detail::DecodeReply<T> decode;
  co_return co_await read_controller_body<T>(client, std::move(*checked), decode);
}

// GET of the one-segment controller path `path` with retry and the status
// check; a send failure gets the context "无法连接 mihomo 控制接口".
Task<Result<ControllerResponse>> get_checked(ControllerClient client, std::string path);

// GET of the one-segment controller path `path` decoded as T (a reply record
// or JsonValue); a send failure gets the context "无法连接 mihomo 控制接口".
template <class T>
Task<Result<T>> controller_get(ControllerClient client, std::string path) {
  Result<ControllerResponse> checked = co_await get_checked(client, std::move(path));
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  detail::DecodeReply<T> decode;
  co_return co_await read_controller_body<T>(client, std::move(*checked), decode);
}

namespace detail {
template <class Context, class Decode>
struct DecodeWithContext {
  Context context;
  Decode decode;
  auto operator()(codec::ByteSource& body) { return decode(std::move(context), body); }
};
}  // namespace detail

// As controller_get, with the caller's own decode step
// `decode(context, codec::ByteSource& body)` returning Result<R>; the context
// moves to the blocking pool with it.
template <class R, class Context, class Decode>
Task<Result<R>> controller_get_with(ControllerClient client, std::string path, Context context,
                                    Decode decode) {
  Result<ControllerResponse> checked = co_await get_checked(client, std::move(path));
  if (!checked) co_return std::unexpected(std::move(checked.error()));
  detail::DecodeWithContext<Context, Decode> step{std::move(context), std::move(decode)};
  co_return co_await read_controller_body<R>(client, std::move(*checked), std::move(step));
}

}  // namespace vantrell::core::controller
