#include "desktop/application/control_listener.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/download/cancel.hpp"
#include "client-runtime/control/endpoint.hpp"
#include "client-runtime/engine/task.hpp"

namespace vantrell::desktop {

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Accepts until the listener fails or the task is aborted. No protocol is
// spoken yet: every connection is closed again. The shutdown flag's sender
// lives as long as the loop.
asio::awaitable<void> accept_and_close(tcp::acceptor acceptor,
                                       [[maybe_unused]] core::WatchedFlagSender shutdown) {
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (ec) co_return;
  }
}

class LoopbackBound final : public BoundControlListener {
 public:
  LoopbackBound(tcp::acceptor acceptor, std::uint16_t port)
      : acceptor_(std::move(acceptor)), port_(port) {}

  std::uint16_t port() const override { return port_; }

  std::unique_ptr<runtime::ControlServer> serve(core::control::Endpoint endpoint,
                                                std::filesystem::path endpoint_path,
                                                const runtime::SharedEngine&) override {
    core::WatchedFlag shutdown = core::new_watched_flag();
    auto server = std::make_unique<runtime::ControlServer>(
        std::move(endpoint), std::move(endpoint_path), shutdown.receiver);
    auto executor = acceptor_.get_executor();
    server->keep_task(runtime::TaskHandle::spawn(
        executor, accept_and_close(std::move(acceptor_), std::move(shutdown.sender))));
    return server;
  }

 private:
  tcp::acceptor acceptor_;
  std::uint16_t port_;
};

class LoopbackListener final : public ControlListener {
 public:
  explicit LoopbackListener(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  core::Result<std::unique_ptr<BoundControlListener>> bind() override {
    auto bound = runtime::bind_control_listener(executor_);
    if (!bound) return std::unexpected(std::move(bound.error()));
    return std::make_unique<LoopbackBound>(std::move(bound->acceptor), bound->port);
  }

  core::Result<void> write_endpoint(const std::filesystem::path& data_dir,
                                    const core::control::Endpoint& endpoint) override {
    return runtime::write_endpoint(data_dir, endpoint);
  }

 private:
  asio::any_io_executor executor_;
};

}  // namespace

std::shared_ptr<ControlListener> loopback_control_listener(
    const boost::asio::any_io_executor& executor) {
  return std::make_shared<LoopbackListener>(executor);
}

}  // namespace vantrell::desktop
