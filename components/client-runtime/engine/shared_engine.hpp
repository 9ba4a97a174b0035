#pragma once

// The engine as the background shares it: one engine behind one
// asynchronous lock. An operation holds the lock for as long as it has the
// engine to itself; long operations let go of it while they wait on the
// network and take it again before they commit.

#include <memory>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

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
  SharedEngine(std::unique_ptr<Engine> engine, const boost::asio::any_io_executor& executor);
  ~SharedEngine();
  SharedEngine(const SharedEngine&) = delete;
  SharedEngine& operator=(const SharedEngine&) = delete;

  // Waits until the lock is free and takes it; a cancelled wait takes
  // nothing.
  boost::asio::awaitable<EngineLock> lock();

 private:
  friend class EngineLock;
  void unlock();

  struct Gate;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<Gate> gate_;
};

}  // namespace vantrell::runtime
