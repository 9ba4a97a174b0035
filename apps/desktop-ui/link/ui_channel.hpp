#pragma once

// The outgoing queue of the UI process: an unbounded multi-producer channel
// of `UiMessage`s read by the writer thread.
//
// Every handler that sends holds a copy of the one `UiSender`; once every
// copy is gone the writer sees the end of the channel. Sending never blocks,
// and once the receiving end is gone (the writer ended) messages are dropped
// without a word.

#include <memory>
#include <optional>
#include <utility>

#include "desktop-protocol/messages/messages.hpp"

namespace vantrell::ui {

namespace detail {
struct UiChannelState;
struct UiSenderHandle;
}  // namespace detail

class UiSender {
 public:
  // A sender of no channel: every message is dropped.
  UiSender() = default;

  // Queues one message; false when it was dropped.
  bool send(protocol::UiMessage message) const;

  // Whether the receiving end still exists.
  bool connected() const;

 private:
  friend std::pair<UiSender, class UiReceiver> make_ui_channel();
  explicit UiSender(std::shared_ptr<detail::UiSenderHandle> handle) : handle_(std::move(handle)) {}
  std::shared_ptr<detail::UiSenderHandle> handle_;
};

class UiReceiver {
 public:
  UiReceiver(UiReceiver&&) noexcept = default;
  UiReceiver& operator=(UiReceiver&&) noexcept = default;
  // Closes the channel: later sends are dropped, queued messages discarded.
  ~UiReceiver();

  // The next message, waiting for one; none once every sender is gone and
  // the queue is empty.
  std::optional<protocol::UiMessage> receive();

 private:
  friend std::pair<UiSender, UiReceiver> make_ui_channel();
  explicit UiReceiver(std::shared_ptr<detail::UiChannelState> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::UiChannelState> state_;
};

std::pair<UiSender, UiReceiver> make_ui_channel();

// Queues one message for the host; never blocks, drops it silently once the
// writer has ended.
inline void send_to_host(const UiSender& sender, protocol::UiMessage message) {
  sender.send(std::move(message));
}

}  // namespace vantrell::ui
