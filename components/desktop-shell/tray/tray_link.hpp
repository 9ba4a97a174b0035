#pragma once

// The channels of one tray attempt between the start-up thread, the tray
// thread and the host: the latest-value state channel (host to tray), the
// attempt's result (tray to start-up thread) and its stop signal (start-up
// thread or host to tray).

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "desktop-shell/tray/tray_types.hpp"

namespace vantrell::shell {

// Keeps only the newest TrayState with a version; the tray thread looks at it
// every 100 ms.
struct TrayStateChannel {
  mutable std::mutex mutex;
  TrayState value;
  std::uint64_t version = 0;
  bool closed = false;  // the host dropped its end
};

struct TrayReady {};

struct TrayAttempt {
  std::mutex mutex;
  std::condition_variable changed;
  // Set once by the tray thread: ready, or the error text.
  std::optional<std::variant<TrayReady, std::string>> result;
  bool tray_thread_gone = false;  // the tray thread ended
  bool waiter_gone = false;       // the start-up thread stopped waiting for this attempt
  bool stop = false;              // the tray thread is to end

  // Tray thread: delivers the result; false when nobody waits for it any more.
  bool deliver(std::variant<TrayReady, std::string> outcome) {
    std::lock_guard lock(mutex);
    if (waiter_gone) return false;
    result = std::move(outcome);
    changed.notify_all();
    return true;
  }
  void request_stop() {
    std::lock_guard lock(mutex);
    stop = true;
    changed.notify_all();
  }
  bool stop_requested() {
    std::lock_guard lock(mutex);
    return stop;
  }
};

}  // namespace vantrell::shell
