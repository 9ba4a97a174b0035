#include "manual_clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/async/stored_handler.hpp"

namespace vantrell::testing {

namespace asio = boost::asio;

struct ManualClock::Waits {
  mutable std::mutex mutex;
  time_point now;
  std::uint64_t next_id = 0;
  std::multimap<time_point, std::pair<std::uint64_t, core::detail::StoredHandler<bool>>> pending;
};

ManualClock::ManualClock()
    : start_(std::chrono::steady_clock::time_point() + std::chrono::hours(1000)),
      waits_(std::make_shared<Waits>()) {
  waits_->now = start_;
}

ManualClock::~ManualClock() = default;

ManualClock::time_point ManualClock::now() const {
  std::lock_guard lock(waits_->mutex);
  return waits_->now;
}

namespace {

struct WaitInitiation {
  std::shared_ptr<ManualClock::Waits> waits;
  ManualClock::time_point deadline;

  template <class Handler>
  void operator()(Handler&& handler) const {
    auto slot = asio::get_associated_cancellation_slot(handler);
    core::detail::StoredHandler<bool> stored(std::forward<Handler>(handler));
    std::uint64_t id = 0;
    {
      std::lock_guard lock(waits->mutex);
      if (deadline <= waits->now) {
        stored.complete(true);
        return;
      }
      id = waits->next_id++;
      waits->pending.emplace(deadline, std::pair{id, std::move(stored)});
    }
    if (slot.is_connected()) {
      std::weak_ptr<ManualClock::Waits> weak = waits;
      auto at = deadline;
      slot.assign([weak, at, id](asio::cancellation_type) {
        auto w = weak.lock();
        if (!w) return;
        std::lock_guard lock(w->mutex);
        auto [first, last] = w->pending.equal_range(at);
        for (auto it = first; it != last; ++it) {
          if (it->second.first == id) {
            it->second.second.complete(false);
            w->pending.erase(it);
            return;
          }
        }
      });
    }
  }
};

}  // namespace

asio::awaitable<void> ManualClock::wait_until(time_point deadline) {
  // Named rather than a temporary of the co_await expression: g++ 12 may
  // destroy such temporaries twice.
  WaitInitiation initiation{waits_, deadline};
  co_await asio::async_initiate<const asio::use_awaitable_t<>, void(bool)>(initiation,
                                                                           asio::use_awaitable);
}

void ManualClock::advance_to(time_point t) {
  std::lock_guard lock(waits_->mutex);
  if (t > waits_->now) waits_->now = t;
  while (!waits_->pending.empty() && waits_->pending.begin()->first <= waits_->now) {
    waits_->pending.begin()->second.second.complete(true);
    waits_->pending.erase(waits_->pending.begin());
  }
}

std::optional<ManualClock::time_point> ManualClock::next_deadline() const {
  std::lock_guard lock(waits_->mutex);
  if (waits_->pending.empty()) return std::nullopt;
  return waits_->pending.begin()->first;
}

std::size_t ManualClock::waiting() const {
  std::lock_guard lock(waits_->mutex);
  return waits_->pending.size();
}

asio::awaitable<bool> settle(std::function<bool()> condition, std::chrono::milliseconds limit) {
  auto until = std::chrono::steady_clock::now() + limit;
  asio::steady_timer timer(co_await asio::this_coro::executor);
  int held = 0;
  while (held < 3) {
    if (std::chrono::steady_clock::now() > until) co_return false;
    timer.expires_after(std::chrono::milliseconds(2));
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    held = condition() ? held + 1 : 0;
  }
  co_return true;
}

}  // namespace vantrell::testing
