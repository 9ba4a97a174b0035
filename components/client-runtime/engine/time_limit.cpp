#include "client-runtime/engine/time_limit.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vantrell::runtime {

core::Error deadline_elapsed_error() {
  return core::Error(kDeadlineElapsed).with_payload(TimeLimitExpired{});
}

bool is_time_limit_expiry(const core::Error& error) {
  return error.payload<TimeLimitExpired>() != nullptr;
}

boost::asio::awaitable<void> sleep_for(std::chrono::steady_clock::duration duration) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

}  // namespace vantrell::runtime
