#include "desktop-ui/link/ui_channel.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>

namespace vantrell::ui {

namespace detail {

struct UiChannelState {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<protocol::UiMessage> queue;
  bool senders_gone = false;
  bool receiver_gone = false;
};

// Shared by every copy of one sender; its end is the end of all senders.
struct UiSenderHandle {
  explicit UiSenderHandle(std::shared_ptr<UiChannelState> s) : state(std::move(s)) {}
  ~UiSenderHandle() {
    {
      const std::lock_guard lock(state->mutex);
      state->senders_gone = true;
    }
    state->ready.notify_all();
  }
  UiSenderHandle(const UiSenderHandle&) = delete;
  UiSenderHandle& operator=(const UiSenderHandle&) = delete;

  std::shared_ptr<UiChannelState> state;
};

}  // namespace detail

bool UiSender::send(protocol::UiMessage message) const {
  if (!handle_) return false;
  auto& state = *handle_->state;
  {
    const std::lock_guard lock(state.mutex);
    if (state.receiver_gone) return false;
    state.queue.push_back(std::move(message));
  }
  state.ready.notify_one();
  return true;
}

bool UiSender::connected() const {
  if (!handle_) return false;
  const std::lock_guard lock(handle_->state->mutex);
  return !handle_->state->receiver_gone;
}

UiReceiver::~UiReceiver() {
  if (!state_) return;
  std::deque<protocol::UiMessage> dropped;
  const std::lock_guard lock(state_->mutex);
  state_->receiver_gone = true;
  dropped.swap(state_->queue);
}

std::optional<protocol::UiMessage> UiReceiver::receive() {
  std::unique_lock lock(state_->mutex);
  state_->ready.wait(lock, [&] { return !state_->queue.empty() || state_->senders_gone; });
  if (state_->queue.empty()) return std::nullopt;
  auto message = std::move(state_->queue.front());
  state_->queue.pop_front();
  return message;
}

std::pair<UiSender, UiReceiver> make_ui_channel() {
  auto state = std::make_shared<detail::UiChannelState>();
  return {UiSender(std::make_shared<detail::UiSenderHandle>(state)), UiReceiver(state)};
}

}  // namespace vantrell::ui
