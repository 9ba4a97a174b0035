#include "client-core/download/clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace vantrell::core {

namespace {

class SystemClock final : public DownloadClock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }

  boost::asio::awaitable<void> wait_until(time_point deadline) override {
    auto executor = co_await boost::asio::this_coro::executor;
    boost::asio::steady_timer timer(executor, deadline);
    co_await timer.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
};

}  // namespace

DownloadClock& system_download_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vantrell::core
