#include "desktop/application/control_listener.hpp"

#include <utility>

#include "client-runtime/control/endpoint.hpp"

namespace vantrell::desktop {

namespace {

class LocalBound final : public BoundControlListener {
 public:
  LocalBound(runtime::BoundControlSocket socket,
             std::shared_ptr<runtime::ControlDispatcher> dispatcher)
      : socket_(std::move(socket)), dispatcher_(std::move(dispatcher)) {}

  std::uint16_t port() const override { return socket_.port; }

  std::unique_ptr<runtime::ControlServer> serve(core::control::Endpoint endpoint,
                                                std::filesystem::path endpoint_path,
                                                const runtime::SharedEngine& engine) override {
    return runtime::serve_control_listener(std::move(socket_.acceptor), std::move(endpoint),
                                           std::move(endpoint_path), engine, dispatcher_);
  }

 private:
  runtime::BoundControlSocket socket_;
  std::shared_ptr<runtime::ControlDispatcher> dispatcher_;
};

class LocalListener final : public ControlListener {
 public:
  LocalListener(boost::asio::any_io_executor executor,
                std::shared_ptr<runtime::ControlDispatcher> dispatcher)
      : executor_(std::move(executor)), dispatcher_(std::move(dispatcher)) {}

  core::Result<std::unique_ptr<BoundControlListener>> bind() override {
    auto bound = runtime::bind_control_listener(executor_);
    if (!bound) return std::unexpected(std::move(bound.error()));
    return std::make_unique<LocalBound>(std::move(*bound), dispatcher_);
  }

  core::Result<void> write_endpoint(const std::filesystem::path& data_dir,
                                    const core::control::Endpoint& endpoint) override {
    return runtime::write_endpoint(data_dir, endpoint);
  }

 private:
  boost::asio::any_io_executor executor_;
  std::shared_ptr<runtime::ControlDispatcher> dispatcher_;
};

}  // namespace

std::shared_ptr<ControlListener> local_control_listener(
    const boost::asio::any_io_executor& executor,
    std::shared_ptr<runtime::ControlDispatcher> dispatcher) {
  return std::make_shared<LocalListener>(executor, std::move(dispatcher));
}

}  // namespace vantrell::desktop
