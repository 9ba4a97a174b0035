#pragma once

// The one engine of a background behind its asynchronous lock. Every engine
// operation runs with the lock held by its caller (the control dispatcher,
// the desktop request executor, the status poll); operations that wait on
// the network release it while they wait and take it again to commit.
//
// The lock is fair (first come, first served) and its wait can be
// cancelled. A guard releases it when it goes.

#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/system/error_code.hpp>

#include "client-runtime/engine/engine.hpp"

namespace vantrell::runtime {

class AsyncLock {
 public:
  explicit AsyncLock(const boost::asio::any_io_executor& executor);

  class Guard {
   public:
    Guard() = default;
    Guard(Guard&& other) noexcept;
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard();
    bool owns() const { return lock_ != nullptr; }
    void unlock();

   private:
    friend class AsyncLock;
    explicit Guard(AsyncLock* lock) : lock_(lock) {}
    AsyncLock* lock_ = nullptr;
  };

  // Waits for the lock.
  boost::asio::awaitable<Guard> lock();
  // The lock when it is free at once.
  std::optional<Guard> try_lock();

 private:
  void release();
  // One permit: a held lock is a message in the channel's one-slot buffer.
  boost::asio::experimental::concurrent_channel<void(boost::system::error_code)> permit_;
};

struct SharedEngine {
  explicit SharedEngine(std::unique_ptr<Engine> opened)
      : engine(std::move(opened)), lock(engine->executor) {}

  std::unique_ptr<Engine> engine;
  AsyncLock lock;
};

using EngineHandle = std::shared_ptr<SharedEngine>;

inline EngineHandle share_engine(std::unique_ptr<Engine> engine) {
  return std::make_shared<SharedEngine>(std::move(engine));
}

}  // namespace vantrell::runtime
