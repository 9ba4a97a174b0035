#include "activity.hpp"
#include "server.hpp"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

#include <fmt/format.h>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/http.hpp>

namespace stand_in {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;

namespace {

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
  asio::steady_timer timer(co_await asio::this_coro::executor, duration);
  co_await timer.async_wait(use_tuple);
}

}  // namespace

std::uint64_t churn_bytes(std::uint64_t rate, std::chrono::milliseconds span) {
  return rate * static_cast<std::uint64_t>(span.count()) / 1000;
}

std::chrono::milliseconds probe_wait(const Faults& faults, const std::string& name) {
  if (auto own = faults.delays.find(name); own != faults.delays.end()) return own->second.wait;
  if (!faults.probe_wait) return std::chrono::milliseconds(0);
  const WaitRange& range = *faults.probe_wait;
  auto span = range.max.count() - range.min.count();
  if (span <= 0) return range.min;
  auto offset =
      static_cast<long>(std::hash<std::string>{}(name) % static_cast<std::size_t>(span + 1));
  return range.min + std::chrono::milliseconds(offset);
}

void add_churn(const ChurnFault& churn, std::chrono::milliseconds elapsed, Json& list,
               std::uint64_t& upload_total, std::uint64_t& download_total) {
  if (churn.count == 0 || churn.lifetime.count() <= 0) return;
  upload_total += churn_bytes(churn.upload_rate, elapsed);
  download_total += churn_bytes(churn.download_rate, elapsed);
  // Connection k arrives at k * lifetime / count and leaves one lifetime
  // later, so `count` are alive at any time; the clock starts one lifetime
  // in, so they are there from the start.
  const auto now = elapsed.count() + churn.lifetime.count();
  const auto life = churn.lifetime.count();
  const auto count = static_cast<long long>(churn.count);
  long long last = now * count / life;
  long long first = last - count + 1;
  const std::uint64_t per_upload = churn.upload_rate / churn.count;
  const std::uint64_t per_download = churn.download_rate / churn.count;
  for (long long k = first; k <= last; ++k) {
    auto age = std::chrono::milliseconds(now - k * life / count);
    list.push_back(Json{{"id", fmt::format("00000000-0000-4000-9000-{:012x}", k)},
                        {"metadata",
                         {{"network", "tcp"},
                          {"type", "HTTP Connect"},
                          {"sourceIP", "127.0.0.1"},
                          {"destinationIP", "192.0.2.10"},
                          {"sourcePort", std::to_string(40000 + k % 20000)},
                          {"destinationPort", "443"},
                          {"host", fmt::format("churn-{}.example.test", k)},
                          {"process", ""},
                          {"sniffHost", ""}}},
                        {"upload", churn_bytes(per_upload, age)},
                        {"download", churn_bytes(per_download, age)},
                        {"start", now_text()},
                        {"chains", Json::array({"DIRECT"})},
                        {"rule", "Match"},
                        {"rulePayload", ""}});
  }
}

asio::awaitable<bool> write_stream_head(beast::tcp_stream& stream) {
  http::response<http::empty_body> head{http::status::ok, 11};
  head.set(http::field::content_type, "application/json");
  head.chunked(true);
  http::response_serializer<http::empty_body> serializer{head};
  auto [ec, n] = co_await http::async_write_header(stream, serializer, use_tuple);
  co_return !ec;
}

asio::awaitable<void> wait_for_close(beast::tcp_stream& stream) {
  char byte = 0;
  co_await stream.socket().async_read_some(asio::buffer(&byte, 1), use_tuple);
}

asio::awaitable<void> stream_traffic(beast::tcp_stream& stream, CoreState* state) {
  using namespace asio::experimental::awaitable_operators;
  if (!co_await write_stream_head(stream)) co_return;
  auto totals = state->totals(state->faults().current());
  for (;;) {
    auto interval = state->faults().current().traffic_interval;
    if (interval.count() <= 0) interval = std::chrono::milliseconds(1000);
    auto woke = co_await (sleep_for(interval) || wait_for_close(stream));
    if (woke.index() == 1) co_return;
    auto now = state->totals(state->faults().current());
    auto per_second = [&](std::uint64_t after, std::uint64_t before) {
      return after < before
                 ? 0
                 : (after - before) * 1000 / static_cast<std::uint64_t>(interval.count());
    };
    std::string line = Json{{"up", per_second(now.first, totals.first)},
                            {"down", per_second(now.second, totals.second)}}
                           .dump() +
                       "\n";
    totals = now;
    auto [wec, wn] = co_await asio::async_write(stream.socket(),
                                                http::make_chunk(asio::buffer(line)), use_tuple);
    if (wec) co_return;
  }
}

asio::awaitable<void> watch_for_exit(CoreState* state) {
  for (;;) {
    co_await sleep_for(std::chrono::milliseconds(50));
    const Faults& faults = state->faults().current();
    if (faults.exit_running_signal) {
      std::fflush(nullptr);
      std::signal(*faults.exit_running_signal, SIG_DFL);
      std::raise(*faults.exit_running_signal);
    }
    if (faults.exit_running_code) {
      std::fflush(nullptr);
      std::_Exit(*faults.exit_running_code);
    }
  }
}

}  // namespace stand_in
