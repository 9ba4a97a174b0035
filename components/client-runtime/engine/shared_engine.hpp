#pragma once

// The one engine of a background behind its asynchronous lock. Every engine
// operation runs with the lock held by its caller (the control dispatcher,
// the desktop request executor, the status poll); long operations
// (recover_unreachable, forward_import, ...) take it themselves and let go of
// it while they wait on the network, then take it again before they commit.
//
// Waiting for the lock suspends the waiting coroutine and never blocks a
// thread of the loop. Waiters are served first come, first served; a
// cancelled wait takes nothing. The engine can only be reached through a
// held lock, apart from the two things fixed when it was opened (its
// executor and its blocking pool).
//
// The background owns the engine through an EngineHandle; tasks that must
// not keep the engine alive (the control server's accept loop) hold a
// weak reference.

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client-core/async/blocking_pool.hpp"

namespace vantrell::runtime {

struct Engine;

class SharedEngine;

// The engine lock, held until the object goes.
class EngineLock {
 public:
  EngineLock(EngineLock&& other) noexcept;
  EngineLock& operator=(EngineLock&&) = delete;
  EngineLock(const EngineLock&) = delete;
  EngineLock& operator=(const EngineLock&) = delete;
  ~EngineLock();

  Engine& engine() const;

 private:
  friend class SharedEngine;
  explicit EngineLock(SharedEngine* shared) : shared_(shared) {}
  SharedEngine* shared_;
};

class SharedEngine {
 public:
  // The lock's waits run on the engine's executor.
  explicit SharedEngine(std::unique_ptr<Engine> engine);
  ~SharedEngine();
  SharedEngine(const SharedEngine&) = delete;
  SharedEngine& operator=(const SharedEngine&) = delete;

  // Waits until the lock is free and takes it.
  boost::asio::awaitable<EngineLock> lock();

  // Fixed at open, so read without the lock.
  const boost::asio::any_io_executor& executor() const;
  core::BlockingPool& pool() const;

 private:
  friend class EngineLock;
  void unlock();

  struct Gate;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Gate> gate_;
};

using EngineHandle = std::shared_ptr<SharedEngine>;

inline EngineHandle share_engine(std::unique_ptr<Engine> engine) {
  return std::make_shared<SharedEngine>(std::move(engine));
}

}  // namespace vantrell::runtime
