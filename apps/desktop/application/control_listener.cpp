#include "desktop/application/control_listener.hpp"

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/codec/json.hpp"
#include "client-core/storage/files.hpp"
#include "client-core/storage/uuid.hpp"
#include "client-runtime/engine/task.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// control.json is a few hundred bytes; anything far larger is not ours.
constexpr std::uint64_t kEndpointFileLimit = 64 * 1024;

bool is_loopback(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_v4().to_bytes()[0] == 127;
  if (address.is_v6()) {
    const auto v6 = address.to_v6();
    if (v6.is_v4_mapped())
      return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_bytes()[0] == 127;
    return v6.is_loopback();
  }
  return false;
}

// Accepts until the listener fails or the task is aborted. No protocol is
// spoken yet: every connection is closed again, those from a peer that is not
// a loopback address before anything else happens.
// The stop signal's sending side lives as long as the loop, as it will with
// the protocol's own connections.
asio::awaitable<void> accept_and_close(tcp::acceptor acceptor, [[maybe_unused]] StopSignal stop) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
    boost::system::error_code peer_error;
    const tcp::endpoint peer = socket.remote_endpoint(peer_error);
    if (peer_error || !is_loopback(peer.address())) continue;
    // A control client reached us: without the protocol there is nothing to
    // answer, and closing tells the client so at once.
  }
}

class LoopbackTasks final : public ControlTasks {
 public:
  explicit LoopbackTasks(runtime::TaskHandle accept) : accept_(std::move(accept)) {}

 private:
  runtime::TaskHandle accept_;
};

class LoopbackBound final : public BoundControlListener {
 public:
  LoopbackBound(tcp::acceptor acceptor, std::uint16_t port)
      : acceptor_(std::move(acceptor)), port_(port) {}

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<ControlTasks> serve(const Endpoint&, std::weak_ptr<EngineCell>,
                                      StopSignal stop) override {
    auto executor = acceptor_.get_executor();
    return std::make_unique<LoopbackTasks>(runtime::TaskHandle::spawn(
        executor, accept_and_close(std::move(acceptor_), std::move(stop))));
  }

 private:
  tcp::acceptor acceptor_;
  std::uint16_t port_;
};

class LoopbackListener final : public ControlListener {
 public:
  explicit LoopbackListener(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  core::Result<std::unique_ptr<BoundControlListener>> bind() override {
    tcp::acceptor acceptor(executor_);
    boost::system::error_code ec;
    const tcp::endpoint local(asio::ip::make_address_v4("127.0.0.1"), 0);
    acceptor.open(local.protocol(), ec);
    if (!ec) acceptor.bind(local, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) return std::unexpected(core::Error::from_error_code(ec));
    const tcp::endpoint bound = acceptor.local_endpoint(ec);
    if (ec) return std::unexpected(core::Error::from_error_code(ec));
    return std::make_unique<LoopbackBound>(std::move(acceptor), bound.port());
  }

  core::Result<void> write_endpoint(const std::filesystem::path& path,
                                    const Endpoint& endpoint) override {
    // The token is hexadecimal and the owner a fixed word: nothing to escape.
    const std::string text = fmt::format(
        R"({{"protocol":{},"port":{},"pid":{},"owner":"{}","token":"{}"}})", endpoint.protocol,
        endpoint.port, endpoint.pid, owner_name(endpoint.owner), endpoint.token);
    return core::write_file_atomic(path, text);
  }

  std::optional<std::string> recorded_token(const std::filesystem::path& path) override {
    auto text = core::read_file_limited(path, kEndpointFileLimit);
    if (!text) return std::nullopt;
    auto value = core::parse_json_value(*text);
    if (!value) return std::nullopt;
    const core::JsonValue* token = value->find("token");
    if (token == nullptr || !token->is_string()) return std::nullopt;
    return token->as_string();
  }

 private:
  asio::any_io_executor executor_;
};

}  // namespace

std::string_view owner_name(Owner owner) {
  return owner == Owner::gui ? "gui" : "daemon";
}

std::string new_control_token() {
  std::string token;
  token.reserve(64);
  for (int i = 0; i < 2; ++i) {
    for (char c : core::new_uuid_v4().to_string()) {
      if (c != '-') token.push_back(c);
    }
  }
  return token;
}

StopSender::StopSender(std::shared_ptr<detail::StopState> state) : state_(std::move(state)) {
  state_->senders.fetch_add(1);
}

StopSender::StopSender(const StopSender& other) : StopSender(other.state_) {}

StopSender::~StopSender() {
  if (state_) state_->senders.fetch_sub(1);
}

StopSignal make_stop_signal() {
  auto state = std::make_shared<detail::StopState>();
  return StopSignal{StopSender(state), StopReceiver(state)};
}

ControlServer::ControlServer(Endpoint endpoint, std::filesystem::path endpoint_path,
                             std::unique_ptr<ControlTasks> tasks, StopReceiver stop,
                             std::shared_ptr<ControlListener> listener)
    : endpoint_(std::move(endpoint)),
      endpoint_path_(std::move(endpoint_path)),
      tasks_(std::move(tasks)),
      stop_(std::move(stop)),
      listener_(std::move(listener)) {}

ControlServer::~ControlServer() {
  tasks_.reset();
  // Only our own record goes: another backend may have published its
  // endpoint since, and its clients must still find it.
  const std::optional<std::string> token = listener_->recorded_token(endpoint_path_);
  if (token && *token == endpoint_.token) {
    std::error_code ignored;
    std::filesystem::remove(endpoint_path_, ignored);
  }
}

std::shared_ptr<ControlListener> loopback_control_listener(
    const boost::asio::any_io_executor& executor) {
  return std::make_shared<LoopbackListener>(executor);
}

}  // namespace vantrell::desktop
