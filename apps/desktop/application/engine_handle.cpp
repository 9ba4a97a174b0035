#include "desktop/application/engine_handle.hpp"

#include <boost/asio/use_awaitable.hpp>

namespace vantrell::desktop {

AsyncLock::AsyncLock(const boost::asio::any_io_executor& executor) : permit_(executor, 1) {
  permit_.try_send(boost::system::error_code{});
}

bool AsyncLock::try_lock() {
  return permit_.try_receive([](boost::system::error_code) {});
}

boost::asio::awaitable<void> AsyncLock::lock() {
  co_await permit_.async_receive(boost::asio::use_awaitable);
}

void AsyncLock::unlock() {
  permit_.try_send(boost::system::error_code{});
}

EngineCell::EngineCell(std::unique_ptr<runtime::Engine> engine,
                       const boost::asio::any_io_executor& executor)
    : engine_(std::move(engine)), lock_(executor) {}

EngineCell::~EngineCell() {
  control_server_.reset();
  engine_.reset();
}

SharedEngine make_shared_engine(std::unique_ptr<runtime::Engine> engine,
                                const boost::asio::any_io_executor& executor) {
  return std::make_shared<EngineCell>(std::move(engine), executor);
}

EngineGuard::~EngineGuard() {
  if (cell_) cell_->lock_.unlock();
}

boost::asio::awaitable<EngineGuard> lock_engine(SharedEngine cell) {
  co_await cell->lock().lock();
  co_return EngineGuard(std::move(cell));
}

std::optional<EngineGuard> try_lock_engine(const SharedEngine& cell) {
  if (!cell->lock().try_lock()) return std::nullopt;
  return EngineGuard(cell);
}

}  // namespace vantrell::desktop
