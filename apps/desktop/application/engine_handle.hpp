#pragma once

// The shared engine handle: the engine inside an asynchronous lock inside a
// reference-counted cell. The host holds strong references; a task that
// wants the engine awaits the lock without blocking its thread, copies what
// it needs and lets go. Background tasks of the control listener keep only
// weak references, so the engine lives exactly as long as the host (or a
// request in flight) holds it.
//
// The cell also holds the engine's control-server slot: the running control
// listener, under the same lock. Dropping the cell stops the listener first
// and then the engine.

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client-runtime/engine/engine.hpp"
#include "desktop/application/control_listener.hpp"
#include "desktop/application/task.hpp"

namespace vantrell::desktop {

// A mutual-exclusion lock that coroutines await without blocking a thread.
// Waiters are served in arrival order; unlocking hands the lock to the next
// one directly. A waiter that is cancelled (or dropped) leaves the queue, and
// passes the lock on if it was handed over as it left. Any thread may unlock.
class AsyncLock {
 public:
  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  bool try_lock();
  // Completes holding the lock; throws when the wait is cancelled.
  boost::asio::awaitable<void> lock();
  void unlock();

 private:
  struct Waiter {
    WakeSignal wake;
    bool granted = false;
  };
  struct Leave;

  std::mutex mutex_;
  bool locked_ = false;
  std::deque<std::shared_ptr<Waiter>> waiters_;
};

class EngineCell {
 public:
  explicit EngineCell(std::unique_ptr<runtime::Engine> engine);
  EngineCell(const EngineCell&) = delete;
  EngineCell& operator=(const EngineCell&) = delete;
  ~EngineCell();

  AsyncLock& lock() { return lock_; }

 private:
  friend class EngineGuard;

  std::unique_ptr<runtime::Engine> engine_;
  // The running control listener (empty: none). Declared after the engine so
  // that it stops first.
  std::optional<ControlServer> control_server_;
  AsyncLock lock_;
};

using SharedEngine = std::shared_ptr<EngineCell>;

SharedEngine make_shared_engine(std::unique_ptr<runtime::Engine> engine);

// Holds the lock of one cell; gives access to the engine and its slot.
class EngineGuard {
 public:
  explicit EngineGuard(SharedEngine cell) : cell_(std::move(cell)) {}
  EngineGuard(EngineGuard&& other) noexcept = default;
  EngineGuard& operator=(EngineGuard&&) = delete;
  EngineGuard(const EngineGuard&) = delete;
  EngineGuard& operator=(const EngineGuard&) = delete;
  ~EngineGuard();

  runtime::Engine& engine() const { return *cell_->engine_; }
  runtime::Engine* operator->() const { return cell_->engine_.get(); }
  std::optional<ControlServer>& control_server() const { return cell_->control_server_; }
  const SharedEngine& cell() const { return cell_; }

 private:
  SharedEngine cell_;
};

boost::asio::awaitable<EngineGuard> lock_engine(SharedEngine cell);
// The guard when the lock is free right now.
std::optional<EngineGuard> try_lock_engine(const SharedEngine& cell);

}  // namespace vantrell::desktop
