#include "client-runtime/engine/shared_engine.hpp"

#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

namespace asio = boost::asio;

// One slot: taking the lock puts a token in, which waits while the slot is
// full; releasing takes the token out.
struct SharedEngine::Gate {
  explicit Gate(const asio::any_io_executor& executor) : tokens(executor, 1) {}
  asio::experimental::concurrent_channel<void(boost::system::error_code)> tokens;
};

SharedEngine::SharedEngine(std::unique_ptr<Engine> engine, const asio::any_io_executor& executor)
    : engine_(std::move(engine)), gate_(std::make_unique<Gate>(executor)) {}

SharedEngine::~SharedEngine() = default;

asio::awaitable<EngineLock> SharedEngine::lock() {
  co_await gate_->tokens.async_send(boost::system::error_code{}, asio::use_awaitable);
  co_return EngineLock(this);
}

void SharedEngine::unlock() {
  gate_->tokens.try_receive([](boost::system::error_code) {});
}

EngineLock::EngineLock(EngineLock&& other) noexcept : shared_(other.shared_) {
  other.shared_ = nullptr;
}

EngineLock::~EngineLock() {
  if (shared_) shared_->unlock();
}

Engine& EngineLock::engine() const {
  return *shared_->engine_;
}

}  // namespace vantrell::runtime
