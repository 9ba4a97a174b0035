#include "client-runtime/engine/shared_engine.hpp"

#include <utility>

#include <boost/asio/use_awaitable.hpp>

namespace vantrell::runtime {

namespace asio = boost::asio;

AsyncLock::AsyncLock(const asio::any_io_executor& executor) : permit_(executor, 1) {}

asio::awaitable<AsyncLock::Guard> AsyncLock::lock() {
  co_await permit_.async_send(boost::system::error_code{}, asio::use_awaitable);
  co_return Guard(this);
}

std::optional<AsyncLock::Guard> AsyncLock::try_lock() {
  if (!permit_.try_send(boost::system::error_code{})) return std::nullopt;
  return Guard(this);
}

void AsyncLock::release() {
  permit_.try_receive([](boost::system::error_code) {});
}

AsyncLock::Guard::Guard(Guard&& other) noexcept : lock_(std::exchange(other.lock_, nullptr)) {}

AsyncLock::Guard& AsyncLock::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    unlock();
    lock_ = std::exchange(other.lock_, nullptr);
  }
  return *this;
}

AsyncLock::Guard::~Guard() {
  unlock();
}

void AsyncLock::Guard::unlock() {
  if (lock_) std::exchange(lock_, nullptr)->release();
}

}  // namespace vantrell::runtime
