#pragma once

// A signal that receivers watch for changes: the engine's revision and the
// stop signals of its operation slots. Raising it counts one more change and
// wakes every waiting receiver; a receiver compares the count with the one it
// saw last, so a change made before it began to wait is never missed.
//
// Copies share one signal. Use it from the engine's executor (the engine is
// touched by one operation at a time).

#include <cstdint>
#include <memory>

#include <boost/asio/awaitable.hpp>

namespace vantrell::runtime {

class ChangeSignal {
 public:
  ChangeSignal();

  // How many times the signal was raised.
  std::uint64_t generation() const;
  // Counts a change and wakes every waiting receiver.
  void raise();
  // Completes once the count differs from `seen` (at once when it already
  // does), or when the wait is cancelled; returns the count then.
  boost::asio::awaitable<std::uint64_t> wait_change(std::uint64_t seen) const;

  struct State;  // the count and the waiting receivers

 private:
  std::shared_ptr<State> state_;
};

}  // namespace vantrell::runtime
