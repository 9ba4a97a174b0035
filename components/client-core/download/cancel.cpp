#include "client-core/download/cancel.hpp"

#include <cstdint>
#include <map>
#include <mutex>

#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/async/stored_handler.hpp"

namespace vantrell::core {

namespace asio = boost::asio;

struct WatchedFlagState {
  std::mutex mutex;
  bool value = false;
  bool sender_alive = true;
  std::uint64_t next_waiter = 0;
  std::map<std::uint64_t, detail::StoredHandler<bool>> waiters;

  // Under the lock.
  void wake_all() {
    for (auto& [id, waiter] : waiters)
      waiter.complete(true);
    waiters.clear();
  }
};

WatchedFlagSender::WatchedFlagSender(std::shared_ptr<WatchedFlagState> state)
    : state_(std::move(state)) {}
WatchedFlagSender::WatchedFlagSender(WatchedFlagSender&&) noexcept = default;

WatchedFlagSender& WatchedFlagSender::operator=(WatchedFlagSender&& other) noexcept {
  if (this != &other) {
    WatchedFlagSender gone(std::move(*this));
    state_ = std::move(other.state_);
  }
  return *this;
}

WatchedFlagSender::~WatchedFlagSender() {
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->sender_alive = false;
  state_->wake_all();
}

void WatchedFlagSender::raise() {
  std::lock_guard lock(state_->mutex);
  state_->value = true;
  state_->wake_all();
}

WatchedFlagReceiver WatchedFlagSender::subscribe() const {
  return WatchedFlagReceiver(state_);
}

WatchedFlagReceiver::WatchedFlagReceiver(std::shared_ptr<WatchedFlagState> state)
    : state_(std::move(state)) {}

bool WatchedFlagReceiver::raised() const {
  std::lock_guard lock(state_->mutex);
  return state_->value;
}

WatchedFlag new_watched_flag() {
  auto state = std::make_shared<WatchedFlagState>();
  return WatchedFlag{WatchedFlagSender(state), WatchedFlagReceiver(state)};
}

namespace {

struct WaitInitiation {
  std::shared_ptr<WatchedFlagState> state;

  template <class Handler>
  void operator()(Handler&& handler) const {
    auto slot = asio::get_associated_cancellation_slot(handler);
    detail::StoredHandler<bool> stored(std::forward<Handler>(handler));
    std::uint64_t id = 0;
    {
      std::lock_guard lock(state->mutex);
      if (state->value || !state->sender_alive) {
        stored.complete(true);
        return;
      }
      id = state->next_waiter++;
      state->waiters.emplace(id, std::move(stored));
    }
    if (slot.is_connected()) {
      std::weak_ptr<WatchedFlagState> weak = state;
      slot.assign([weak, id](asio::cancellation_type) {
        auto s = weak.lock();
        if (!s) return;
        std::lock_guard lock(s->mutex);
        auto it = s->waiters.find(id);
        if (it == s->waiters.end()) return;
        it->second.complete(false);
        s->waiters.erase(it);
      });
    }
  }
};

}  // namespace

asio::awaitable<void> wait_watched_flag(std::optional<WatchedFlagReceiver> receiver) {
  // Without a receiver: a flag of our own whose sender never goes.
  std::optional<WatchedFlag> never;
  std::shared_ptr<WatchedFlagState> state;
  if (receiver) {
    state = receiver->state_;
  } else {
    never.emplace(new_watched_flag());
    state = never->receiver.state_;
  }
  // Named rather than a temporary of the co_await expression: g++ 12 may
  // destroy such temporaries twice.
  WaitInitiation initiation{state};
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(bool)>(initiation,
                                                                           asio::use_awaitable);
}

}  // namespace vantrell::core
