#pragma once

// A watched boolean with one sender and any number of receivers: false at
// creation, true once raised. It is the download cancel signal through which
// the engine ends running downloads at once, and it serves as the core-stop
// watch of the engine as well.

#include <memory>
#include <optional>

#include <boost/asio/awaitable.hpp>

namespace vantrell::core {

struct WatchedFlagState;
class WatchedFlagReceiver;

class WatchedFlagSender {
 public:
  explicit WatchedFlagSender(std::shared_ptr<WatchedFlagState> state);
  WatchedFlagSender(WatchedFlagSender&&) noexcept;
  WatchedFlagSender& operator=(WatchedFlagSender&&) noexcept;
  WatchedFlagSender(const WatchedFlagSender&) = delete;
  WatchedFlagSender& operator=(const WatchedFlagSender&) = delete;
  // A sender that goes wakes every waiting receiver.
  ~WatchedFlagSender();

  // Sets the value to true; every waiting receiver wakes. Any thread.
  void raise();
  WatchedFlagReceiver subscribe() const;

 private:
  std::shared_ptr<WatchedFlagState> state_;
};

class WatchedFlagReceiver {
 public:
  explicit WatchedFlagReceiver(std::shared_ptr<WatchedFlagState> state);
  bool raised() const;

 private:
  std::shared_ptr<WatchedFlagState> state_;
  friend boost::asio::awaitable<void> wait_watched_flag(std::optional<WatchedFlagReceiver>);
};

struct WatchedFlag {
  WatchedFlagSender sender;
  WatchedFlagReceiver receiver;
};

WatchedFlag new_watched_flag();

// Completes when the flag is true (at once when it already is), when it is
// raised, or when its sender is gone. Without a receiver it never completes
// (a race against it is decided by the other branches). Cancellable.
boost::asio::awaitable<void> wait_watched_flag(std::optional<WatchedFlagReceiver> receiver);

using DownloadCancelSender = WatchedFlagSender;
using DownloadCancelReceiver = WatchedFlagReceiver;
using DownloadCancel = WatchedFlag;

inline DownloadCancel new_download_cancel() {
  return new_watched_flag();
}

inline boost::asio::awaitable<void> wait_download_cancelled(
    std::optional<DownloadCancelReceiver> receiver) {
  return wait_watched_flag(std::move(receiver));
}

}  // namespace vantrell::core
