#pragma once

// The shared engine handle: the one engine of a background inside an
// asynchronous lock inside a reference-counted cell. Every engine operation
// runs with the lock held by its caller (the control dispatcher, the desktop
// request executor, the status poll); long operations (recover_unreachable,
// forward_unlocked, ...) take it themselves and let go of it while they wait
// on the network, then take it again before they commit.
//
// A task that wants the engine awaits the lock without blocking its thread
// (core::AsyncLock: first come, first served; a cancelled or dropped wait
// takes nothing along), copies what it needs and lets go. The engine is
// reached only through a held lock (EngineGuard), apart from the two things
// fixed when it was opened (its executor and its blocking pool). Hosts hold
// strong references; background tasks (the control server's accept loop)
// keep only weak ones, so the engine lives exactly as long as its host, or a
// request in flight, holds it.
//
// The cell also holds the engine's control-server slot: the running control
// server (control/server.hpp), under the same lock. Dropping the cell stops
// the server first and then the engine.

#include <memory>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "client-core/async/async_lock.hpp"
#include "client-core/async/blocking_pool.hpp"

namespace vantrell::runtime {

struct Engine;
class ControlServer;

class EngineCell {
 public:
  explicit EngineCell(std::unique_ptr<Engine> engine);
  EngineCell(const EngineCell&) = delete;
  EngineCell& operator=(const EngineCell&) = delete;
  ~EngineCell();

  core::AsyncLock& lock() { return lock_; }
  // Fixed when the engine was opened, so read without the lock.
  const boost::asio::any_io_executor& executor() const;
  core::BlockingPool& pool() const;

 private:
  friend class EngineGuard;

  std::unique_ptr<Engine> engine_;
  // The running control server (empty: none).
  std::unique_ptr<ControlServer> control_server_;
  core::AsyncLock lock_;
};

using SharedEngine = std::shared_ptr<EngineCell>;

SharedEngine make_shared_engine(std::unique_ptr<Engine> engine);

// Holds the lock of one cell, and a strong reference to it, until it goes;
// gives access to the engine and its control-server slot.
class EngineGuard {
 public:
  EngineGuard(EngineGuard&& other) noexcept = default;
  EngineGuard& operator=(EngineGuard&&) = delete;
  EngineGuard(const EngineGuard&) = delete;
  EngineGuard& operator=(const EngineGuard&) = delete;
  ~EngineGuard();

  Engine& engine() const { return *cell_->engine_; }
  Engine* operator->() const { return cell_->engine_.get(); }
  std::unique_ptr<ControlServer>& control_server() const { return cell_->control_server_; }
  const SharedEngine& cell() const { return cell_; }

 private:
  friend boost::asio::awaitable<EngineGuard> lock_engine(SharedEngine cell);
  friend std::optional<EngineGuard> try_lock_engine(const SharedEngine& cell);
  // Takes over the lock the caller holds.
  explicit EngineGuard(SharedEngine cell) : cell_(std::move(cell)) {}

  SharedEngine cell_;
};

// Waits until the lock is free and takes it; throws when the wait is
// cancelled.
boost::asio::awaitable<EngineGuard> lock_engine(SharedEngine cell);
// The guard when the lock is free right now.
std::optional<EngineGuard> try_lock_engine(const SharedEngine& cell);

}  // namespace vantrell::runtime
