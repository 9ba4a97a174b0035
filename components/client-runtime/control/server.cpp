#include "client-runtime/control/server.hpp"

#include <malloc.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "client-core/async/blocking_pool.hpp"
#include "client-core/async/thread_checks.hpp"
#include "client-core/async/wake_signal.hpp"
#include "client-runtime/control/endpoint.hpp"
#include "client-runtime/engine/change_signal.hpp"
#include "client-runtime/engine/engine.hpp"
#include "client-runtime/engine/time_limit.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace control = core::control;
using namespace asio::experimental::awaitable_operators;
using tcp = asio::ip::tcp;

namespace {

constexpr auto use_tuple = asio::as_tuple(asio::use_awaitable);
// Bodies beyond this size are decoded and encoded on the blocking pool.
constexpr std::size_t kInlineCodecBytes = 64 * 1024;

// What the accept loop and its connections share. The shutdown flag's
// sender goes with the last of them.
struct State {
  control::Endpoint endpoint;
  std::weak_ptr<EngineCell> engine;
  std::shared_ptr<ControlDispatcher> dispatcher;
  control::Owner owner = control::Owner::gui;
  ControlServerOptions options;
  core::BlockingPool* pool = nullptr;
  core::WatchedFlag shutdown = core::new_watched_flag();
  // Connections being served; the heap trim takes all permits at once.
  std::atomic<std::size_t> in_service{0};
  ChangeSignal trim_requests;
};

bool try_take_permit(State& state) {
  std::size_t n = state.in_service.load();
  while (n < kMaxControlConnections) {
    if (state.in_service.compare_exchange_weak(n, n + 1)) return true;
  }
  return false;
}

// One connection's permit, given back when its task ends.
class Permit {
 public:
  explicit Permit(std::shared_ptr<State> state) : state_(std::move(state)) {}
  Permit(Permit&&) noexcept = default;
  Permit& operator=(Permit&&) noexcept = default;
  ~Permit() {
    if (state_) --state_->in_service;
  }

 private:
  std::shared_ptr<State> state_;
};

bool is_loopback(const tcp::endpoint& peer) {
  const asio::ip::address address = peer.address();
  if (address.is_v4()) return (address.to_v4().to_uint() >> 24) == 127;
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (v6.is_loopback()) return true;
    if (v6.is_v4_mapped())
      return (asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_uint() >> 24) == 127;
  }
  return false;
}

// Jobs of the blocking pool. Named rather than temporaries in the co_await
// expression: g++ 12 may destroy such temporaries twice.
struct DecodeRequestJob {
  std::string body;
  std::optional<control::Request> operator()() { return decode_request(body); }
};

struct EncodeReplyJob {
  control::OutgoingReply reply;
  std::optional<std::string> operator()() { return encode_reply(reply); }
};

// Length, body and request; none on any failure.
asio::awaitable<std::optional<control::Request>> read_request(tcp::socket& socket,
                                                              core::BlockingPool* pool) {
  std::array<unsigned char, 4> length_bytes{};
  if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(length_bytes), use_tuple); ec)
    co_return std::nullopt;
  const std::uint32_t length = read_frame_length(length_bytes);
  if (length > CONTROL_COMMAND_LIMIT) co_return std::nullopt;
  std::string body(length, '\0');
  if (auto [ec, n] = co_await asio::async_read(socket, asio::buffer(body), use_tuple); ec)
    co_return std::nullopt;
  if (body.size() <= kInlineCodecBytes || !pool) co_return decode_request(body);
  DecodeRequestJob job{std::move(body)};
  std::optional<control::Request> request = co_await core::run_blocking(*pool, std::move(job));
  co_return request;
}

asio::awaitable<std::optional<control::Request>> read_request_limited(tcp::socket& socket,
                                                                      const State& state) {
  auto outcome = co_await (read_request(socket, state.pool) || sleep_for(state.options.read_limit));
  if (outcome.index() == 1) co_return std::nullopt;
  co_return std::move(std::get<0>(outcome));
}

bool is_long_running(const control::Command& command) {
  return std::holds_alternative<control::command::Import>(command) ||
         std::holds_alternative<control::command::SubscriptionSource>(command) ||
         std::holds_alternative<control::command::GeoUpdate>(command) ||
         std::holds_alternative<control::command::UpdateInstall>(command) ||
         std::holds_alternative<control::command::UpdatePrepareTerminal>(command) ||
         std::holds_alternative<control::command::UpdateSelected>(command);
}

bool reports_yaml_details(const control::Command& command) {
  return std::holds_alternative<control::command::GlobalOverrideDocument>(command) ||
         std::holds_alternative<control::command::SubscriptionSource>(command) ||
         std::holds_alternative<control::command::SaveGlobalOverride>(command) ||
         std::holds_alternative<control::command::CheckGlobalOverride>(command);
}

bool may_be_large(const control::Command& command) {
  return std::holds_alternative<control::command::Snapshot>(command) ||
         std::holds_alternative<control::command::RuleDocument>(command);
}

using DispatchOutcome = core::Result<DispatchResult>;

// The outcome of a long-running command, handed from its own task to the
// connection. Not a channel: a receive that loses the race against the
// client's leaving is cancelled, and a Boost 1.81 channel does not survive
// that; the slot is looked at before every wait instead.
struct OutcomeSlot {
  std::mutex mutex;
  std::optional<DispatchOutcome> outcome;
  core::WakeSignal filled;
};

asio::awaitable<void> run_dispatch(std::shared_ptr<ControlDispatcher> dispatcher,
                                   control::Command command, SharedEngine engine,
                                   control::Owner owner, core::WatchedFlagReceiver cancel,
                                   std::shared_ptr<OutcomeSlot> out) {
  DispatchOutcome outcome;
  try {
    outcome = co_await dispatcher->dispatch(std::move(command), std::move(engine), owner,
                                            std::move(cancel));
  } catch (const std::exception& e) {
    outcome = core::fail(e.what());
  }
  {
    const std::lock_guard lock(out->mutex);
    out->outcome = std::move(outcome);
  }
  out->filled.raise();
}

asio::awaitable<DispatchOutcome> take_outcome(std::shared_ptr<OutcomeSlot> out) {
  while (true) {
    {
      const std::lock_guard lock(out->mutex);
      if (out->outcome) co_return std::move(*out->outcome);
    }
    co_await out->filled.wait();
  }
}

asio::awaitable<void> read_one_byte(tcp::socket& socket) {
  char byte = 0;
  co_await socket.async_read_some(asio::buffer(&byte, 1), use_tuple);
}

struct LongRunOutcome {
  DispatchOutcome result;
  bool client_left = false;
};

// The command raced against the client's leaving: a received byte, the end
// of the stream or an error on the connection all mean that it left.
asio::awaitable<LongRunOutcome> dispatch_until_disconnect(tcp::socket& socket,
                                                          std::shared_ptr<State> state,
                                                          SharedEngine engine,
                                                          control::Command command) {
  auto executor = co_await asio::this_coro::executor;
  auto out = std::make_shared<OutcomeSlot>();
  core::WatchedFlag cancel = core::new_watched_flag();
  asio::co_spawn(executor,
                 run_dispatch(state->dispatcher, std::move(command), std::move(engine),
                              state->owner, cancel.receiver, out),
                 asio::detached);
  auto first = co_await (take_outcome(out) || read_one_byte(socket));
  if (first.index() == 0) co_return LongRunOutcome{std::move(std::get<0>(first)), false};
  cancel.sender.raise();
  DispatchOutcome result = co_await take_outcome(out);
  co_return LongRunOutcome{std::move(result), true};
}

asio::awaitable<std::string> controller_secret(SharedEngine engine) {
  EngineGuard guard = co_await lock_engine(std::move(engine));
  co_return guard->settings.secret;
}

asio::awaitable<void> serve_control(tcp::socket socket, Permit permit,
                                    std::shared_ptr<State> state) {
  (void)permit;  // held until the connection ends
  auto request = co_await read_request_limited(socket, *state);
  if (!request || !authorize_request(*request, state->endpoint)) co_return;
  SharedEngine engine = state->engine.lock();
  if (!engine) co_return;

  control::Command& command = request->operation;
  const bool large = may_be_large(command);
  const bool yaml_details = reports_yaml_details(command);

  DispatchOutcome result;
  bool client_left = false;
  if (is_long_running(command)) {
    auto outcome = co_await dispatch_until_disconnect(socket, state, engine, std::move(command));
    result = std::move(outcome.result);
    client_left = outcome.client_left;
  } else {
    try {
      result = co_await state->dispatcher->dispatch(std::move(command), engine, state->owner,
                                                    std::nullopt);
    } catch (const std::exception& e) {
      result = core::fail(e.what());
    }
  }
  const bool shutdown = result && result_requests_shutdown(*result);
  if (client_left) {
    if (shutdown) state->shutdown.sender.raise();
    co_return;
  }

  control::OutgoingReply reply{core::JsonValue(), std::nullopt, std::nullopt, std::nullopt};
  if (result) {
    reply.result = std::move(*result);
  } else {
    const std::string secret = co_await controller_secret(engine);
    reply = failed_command_reply(result.error(), secret, yaml_details);
  }

  std::optional<std::string> text;
  if (large && state->pool) {
    EncodeReplyJob job{std::move(reply)};
    text = co_await core::run_blocking(*state->pool, std::move(job));
  } else {
    text = encode_reply(reply);
  }
  if (text) {
    const auto header = frame_length(static_cast<std::uint32_t>(text->size()));
    co_await asio::async_write(socket, asio::buffer(header), use_tuple);
    co_await asio::async_write(socket, asio::buffer(*text), use_tuple);
    boost::system::error_code ignored;
    socket.shutdown(tcp::socket::shutdown_send, ignored);
    if (large && text->size() >= kTrimThreshold && state->owner == control::Owner::daemon)
      state->trim_requests.raise();
  }
  if (shutdown) state->shutdown.sender.raise();
}

asio::awaitable<void> accept_control_connections(tcp::acceptor acceptor,
                                                 std::shared_ptr<State> state) {
  const auto executor = acceptor.get_executor();
  while (true) {
    auto [ec, socket] = co_await acceptor.async_accept(use_tuple);
    if (ec) co_return;
    boost::system::error_code peer_error;
    const tcp::endpoint peer = socket.remote_endpoint(peer_error);
    if (peer_error || !is_loopback(peer)) continue;  // dropped: no frame
    if (!try_take_permit(*state)) continue;
    // Each connection on a strand of its own: the hand-over of a long
    // command's outcome wakes it there.
    asio::co_spawn(asio::make_strand(executor),
                   serve_control(std::move(socket), Permit(state), state), asio::detached);
  }
}

bool try_take_all_permits(State& state) {
  std::size_t idle = 0;
  return state.in_service.compare_exchange_strong(idle, kMaxControlConnections);
}

// One trim after a burst of large replies, once no connection is served.
asio::awaitable<void> trim_after_large_replies(std::shared_ptr<State> state) {
  std::uint64_t seen = state->trim_requests.generation();
  while (true) {
    seen = co_await state->trim_requests.wait_change(seen);
    while (true) {
      auto woke =
          co_await (state->trim_requests.wait_change(seen) || sleep_for(state->options.trim_delay));
      if (woke.index() == 0) {
        seen = std::get<0>(woke);
        continue;
      }
      if (try_take_all_permits(*state)) {
        state->options.trim_heap();
        state->in_service = 0;
        break;
      }
    }
  }
}

}  // namespace

void trim_heap() {
  ::malloc_trim(0);
}

ControlServer::ControlServer(control::Endpoint endpoint, std::filesystem::path path,
                             core::WatchedFlagReceiver shutdown)
    : endpoint_(std::move(endpoint)),
      endpoint_path_(std::move(path)),
      shutdown_(std::move(shutdown)) {}

ControlServer::~ControlServer() {
  tasks_.clear();  // aborts the accept loop and the tasks kept beside it
  withdraw_endpoint(endpoint_path_, endpoint_.token);
}

void ControlServer::keep_task(TaskHandle task) {
  tasks_.push_back(std::move(task));
}

core::Result<BoundControlSocket> bind_control_listener(const asio::any_io_executor& executor) {
  boost::system::error_code ec;
  tcp::acceptor acceptor(executor);
  const tcp::endpoint local(asio::ip::address_v4::loopback(), 0);
  if (acceptor.open(local.protocol(), ec); ec)
    return std::unexpected(core::Error::from_error_code(ec));
  if (acceptor.bind(local, ec); ec) return std::unexpected(core::Error::from_error_code(ec));
  if (acceptor.listen(asio::socket_base::max_listen_connections, ec); ec)
    return std::unexpected(core::Error::from_error_code(ec));
  const tcp::endpoint bound = acceptor.local_endpoint(ec);
  if (ec) return std::unexpected(core::Error::from_error_code(ec));
  return BoundControlSocket{std::move(acceptor), bound.port()};
}

std::unique_ptr<ControlServer> serve_control_listener(tcp::acceptor listener,
                                                      control::Endpoint endpoint,
                                                      std::filesystem::path endpoint_path,
                                                      const SharedEngine& engine,
                                                      std::shared_ptr<ControlDispatcher> dispatcher,
                                                      ControlServerOptions options) {
  if (!options.trim_heap) options.trim_heap = trim_heap;
  auto state = std::make_shared<State>();
  state->endpoint = endpoint;
  state->engine = engine;
  state->dispatcher = std::move(dispatcher);
  state->owner = endpoint.owner;
  state->options = std::move(options);
  state->pool = &engine->pool();

  auto server = std::make_unique<ControlServer>(std::move(endpoint), std::move(endpoint_path),
                                                state->shutdown.receiver);
  const asio::any_io_executor executor = listener.get_executor();
  if (state->owner == control::Owner::daemon)
    server->keep_task(TaskHandle::spawn(executor, trim_after_large_replies(state)));
  server->keep_task(
      TaskHandle::spawn(executor, accept_control_connections(std::move(listener), state)));
  server->keep_task(spawn_network_recovery_monitor(engine, state->shutdown.receiver,
                                                   state->options.network_monitor));
  return server;
}

core::Result<std::unique_ptr<ControlServer>> start_control_server(
    const SharedEngine& engine, const std::filesystem::path& data_dir, control::Owner owner,
    std::shared_ptr<ControlDispatcher> dispatcher, ControlServerOptions options) {
  if (!engine) return core::fail("缺少引擎");
  core::expect_off_loop(engine->executor(), "publishing the control endpoint");
  auto bound = bind_control_listener(engine->executor());
  if (!bound) return std::unexpected(std::move(bound.error()));
  control::Endpoint endpoint{new_control_token(), control::CONTROL_PROTOCOL_VERSION,
                             static_cast<std::uint32_t>(::getpid()), bound->port, owner};
  if (auto written = write_endpoint(data_dir, endpoint); !written)
    return std::unexpected(std::move(written.error()));
  return serve_control_listener(std::move(bound->acceptor), std::move(endpoint),
                                endpoint_path(data_dir), engine, std::move(dispatcher),
                                std::move(options));
}

}  // namespace vantrell::runtime
