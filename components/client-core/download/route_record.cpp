#include "client-core/download/route_record.hpp"

#include <chrono>
#include <mutex>
#include <string_view>
#include <variant>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/controller/replies.hpp"

namespace vantrell::core {

namespace {

// The few members of the core's connections reply that the probe reads.
struct ProbeMetadata {
  std::string source_ip;
  std::string source_port;  // the core sends the port as text
};

struct ProbeConnection {
  ProbeMetadata metadata;
  std::vector<std::string> chains;
};

struct ProbeConnections {
  std::vector<ProbeConnection> connections;
};

}  // namespace

namespace codec {

template <>
struct RecordDescription<ProbeMetadata> {
  static constexpr std::string_view name = "Metadata";
  static constexpr auto fields =
      std::make_tuple(field<&ProbeMetadata::source_ip>("sourceIP").defaulted(),
                      field<&ProbeMetadata::source_port>("sourcePort").defaulted());
};

template <>
struct RecordDescription<ProbeConnection> {
  static constexpr std::string_view name = "Row";
  static constexpr auto fields = std::make_tuple(
      field<&ProbeConnection::metadata>("metadata").defaulted(),
      field<&ProbeConnection::chains, NullAsEmptyListKind<StringKind>>("chains").defaulted());
};

template <>
struct RecordDescription<ProbeConnections> {
  static constexpr std::string_view name = "Connections";
  static constexpr auto fields = std::make_tuple(
      field<&ProbeConnections::connections, NullAsEmptyListKind<RecordKind<ProbeConnection>>>(
          "connections")
          .defaulted());
};

}  // namespace codec

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

struct RouteRecord::State {
  mutable std::mutex mutex;
  std::optional<std::string> route;
};

RouteRecord::RouteRecord() : state_(std::make_shared<State>()) {}

void RouteRecord::set(std::string route) {
  std::lock_guard lock(state_->mutex);
  state_->route = std::move(route);
}

std::optional<std::string> RouteRecord::get() const {
  std::lock_guard lock(state_->mutex);
  return state_->route;
}

std::optional<std::string> describe_request_route(const RouteRecord& record) {
  std::optional<std::string> route = record.get();
  if (!route) return std::nullopt;
  static constexpr std::string_view kDirect = "DIRECT";
  static constexpr std::string_view kDirectTail = " → DIRECT";
  if (*route == kDirect || std::string_view(*route).ends_with(kDirectTail))
    return std::string(kDirect);
  return route;
}

namespace {

asio::awaitable<void> pause(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

}  // namespace

asio::awaitable<void> probe_request_route(RouteRecord record, http::ConnectionFacts connection,
                                          controller::ControllerClient controller,
                                          WatchedFlagSender done) {
  const std::string port = std::to_string(connection.local_port);
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (attempt > 0) co_await pause(std::chrono::milliseconds(500));
    auto query = controller::controller_get<ProbeConnections>(controller, "connections");
    auto limit = pause(std::chrono::milliseconds(500));
    std::variant<Result<ProbeConnections>, std::monostate> outcome =
        co_await (std::move(query) || std::move(limit));
    if (outcome.index() != 0 || !std::get<0>(outcome)) continue;
    for (const ProbeConnection& c : std::get<0>(outcome)->connections) {
      if (c.metadata.source_ip != connection.local_ip || c.metadata.source_port != port) continue;
      std::string chain;
      for (auto it = c.chains.rbegin(); it != c.chains.rend(); ++it) {
        if (!chain.empty()) chain += " → ";
        chain += *it;
      }
      if (!chain.empty()) record.set(std::move(chain));
      co_return;
    }
  }
  (void)done;  // raised for the waiters when it goes with this frame
}

RequestRoute record_request_route(const asio::any_io_executor& executor,
                                  const http::HttpResponse& response,
                                  std::optional<controller::ControllerClient> controller) {
  RouteRecord record;
  WatchedFlag finished = new_watched_flag();
  RequestRoute out{record, finished.receiver};
  if (controller) {
    asio::co_spawn(executor,
                   probe_request_route(record, response.connection(), std::move(*controller),
                                       std::move(finished.sender)),
                   asio::detached);
  }
  return out;
}

}  // namespace vantrell::core
