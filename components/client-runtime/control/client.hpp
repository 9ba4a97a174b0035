#pragma once

// The client of the local control protocol. It finds the background through
// control.json, opens a new TCP connection to 127.0.0.1 for every exchange,
// sends one request and reads one reply, then closes. Nothing is kept,
// pooled or retried.
//
// Two forms: `send_command` (a coroutine on the caller's executor, bounded
// as a whole by `send_command_with_timeout`) and `send_command_blocking`
// (the calling thread, each socket operation bounded by the client's time
// limit; only for threads that may block, such as the blocking pool).
//
// A reply whose `error` is set becomes an error value: a rollback outcome or
// a syntax location keeps its kind as the error's payload, and the YAML
// failure details become the outermost context.
//
// The result type T of an exchange is what the command answers: Meta, Poll,
// std::optional<Nodes>, std::optional<std::string>, yaml_exchange::Page,
// yaml_exchange::Document, RuleDocument, std::vector<std::string>,
// std::string, JsonValue (read as it comes) or NullResult (only null).

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "client-core/codec/json.hpp"
#include "client-core/control/protocol.hpp"
#include "client-core/error/error.hpp"
#include "client-runtime/control/endpoint.hpp"

namespace vantrell::runtime {

inline constexpr std::chrono::seconds kControlConnectTimeout{2};
inline constexpr std::chrono::milliseconds kBackgroundExitPollInterval{25};

inline constexpr std::string_view kBackgroundUnreachable = "无法连接本机客户端后台";

struct ControlClient {
  core::control::Endpoint endpoint;
  // The bound of one exchange: 300 s for a remote engine, 30 s for the
  // update hand-over, 2 s for a readiness probe.
  std::chrono::nanoseconds timeout{std::chrono::seconds(300)};

  // The client of the background recorded in the data directory; none when
  // no background is recorded; the endpoint's refusal unchanged.
  static core::Result<std::optional<ControlClient>> from_endpoint(
      const std::filesystem::path& data_dir, std::chrono::nanoseconds timeout);
};

// One exchange, the reply's body as bytes: connect (2 s, else "deadline has
// elapsed"; a refused connection is the I/O error itself), the request
// ("命令超过 8 MiB 限制" beyond 8 MiB, nothing written then), the reply
// ("后台响应超过 32 MiB 限制" beyond 32 MiB, nothing more read). Dropping the
// coroutine closes the connection.
boost::asio::awaitable<core::Result<std::string>> exchange_reply(ControlClient client,
                                                                 core::control::Command command);

// The same on the calling thread. A failed connect is "无法连接本机客户端后台"
// over the I/O error; each read and write waits at most the client's time
// limit.
core::Result<std::string> exchange_reply_blocking(const ControlClient& client,
                                                  const core::control::Command& command);

// The error a reply carries, rebuilt with its kind.
core::Error reply_error(const core::control::Reply& reply);

// A reply body as T: a body that is no reply, or a result that is no T, is
// the JSON error; a reply with `error` set is reply_error.
template <class T>
core::Result<T> decode_reply(std::string_view body) {
  auto reply = core::decode_json<core::control::Reply>(body);
  if (!reply) return std::unexpected(core::Error(reply.error().text()).with_payload(reply.error()));
  if (reply->error) return std::unexpected(reply_error(*reply));
  auto value = core::decode_json<T>(reply->result.text);
  if (!value) return std::unexpected(core::Error(value.error().text()).with_payload(value.error()));
  return std::move(*value);
}

template <class T>
boost::asio::awaitable<core::Result<T>> send_command(ControlClient client,
                                                     core::control::Command command) {
  auto body = co_await exchange_reply(std::move(client), std::move(command));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decode_reply<T>(*body);
}

template <class T>
core::Result<T> send_command_blocking(const ControlClient& client,
                                      const core::control::Command& command) {
  auto body = exchange_reply_blocking(client, command);
  if (!body) return std::unexpected(std::move(body.error()));
  return decode_reply<T>(*body);
}

// The exchange bounded as a whole by the client's time limit; when the limit
// passes first the connection is dropped and the error is "deadline has
// elapsed".
boost::asio::awaitable<core::Result<std::string>> exchange_reply_with_timeout(
    ControlClient client, core::control::Command command);

template <class T>
boost::asio::awaitable<core::Result<T>> send_command_with_timeout(ControlClient client,
                                                                  core::control::Command command) {
  auto body = co_await exchange_reply_with_timeout(std::move(client), std::move(command));
  if (!body) co_return std::unexpected(std::move(body.error()));
  co_return decode_reply<T>(*body);
}

// Completes once the background the client was made from has left: no
// record, or a record with another token. Fails with "等待后台退出超时" when
// the client's time limit passes first, and with "等待后台退出时读取控制端点失败"
// over the read error when the record cannot be read.
boost::asio::awaitable<core::Result<void>> wait_for_background_exit(std::filesystem::path data_dir,
                                                                    ControlClient client);

}  // namespace vantrell::runtime
