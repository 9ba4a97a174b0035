#include "client-core/download/download.hpp"

#include <cmath>
#include <limits>
#include <system_error>
#include <utility>
#include <variant>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/error/slow_transfer.hpp"
#include "client-core/http/request_error.hpp"

namespace vantrell::core {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;
using Clock = DownloadClock;

namespace {

Error timed_out(std::string message) {
  return Error(std::move(message)).with_payload(std::make_error_code(std::errc::timed_out));
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Time from `from` to `to`, never negative.
Clock::duration elapsed(Clock::time_point from, Clock::time_point to) {
  return to > from ? to - from : Clock::duration::zero();
}

double seconds_of(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

long long whole_seconds(Clock::duration d) {
  return std::chrono::duration_cast<std::chrono::seconds>(d).count();
}

}  // namespace

asio::awaitable<Result<http::HttpResponse>> send_download_request(const http::HttpClient& client,
                                                                  http::HttpRequest request,
                                                                  DownloadClock& clock) {
  auto deadline = clock.now() + kDownloadHeadWait;
  // Named awaitables: g++ 12 may destroy temporaries of a co_await
  // expression twice.
  auto send = client.send(std::move(request));
  auto wait = clock.wait_until(deadline);
  std::variant<Result<http::HttpResponse>, std::monostate> outcome =
      co_await (std::move(send) || std::move(wait));
  if (outcome.index() == 1) co_return std::unexpected(timed_out("下载等待响应超时"));
  Result<http::HttpResponse>& response = std::get<0>(outcome);
  if (!response) co_return std::unexpected(request_error_text(response.error(), "下载"));
  co_return std::move(*response);
}

Result<void> reject_partial_content(unsigned status) {
  if (status == 206) return fail("下载响应不完整（HTTP 206）");
  return {};
}

DownloadSpeedMonitor new_speed_monitor(bool enabled, Clock::time_point now) {
  DownloadSpeedMonitor monitor;
  monitor.window_start = now;
  monitor.sample_start = now;
  monitor.enabled = enabled;
  return monitor;
}

void record_chunk(DownloadSpeedMonitor& monitor, std::uint64_t bytes, Clock::time_point now) {
  monitor.window_bytes = saturating_add(monitor.window_bytes, bytes);
  if (!monitor.enabled) return;
  monitor.sample_bytes = saturating_add(monitor.sample_bytes, bytes);
  Clock::duration sample = elapsed(monitor.sample_start, now);
  if (whole_seconds(sample) > 4) {
    double rate = static_cast<double>(monitor.sample_bytes) / seconds_of(sample);
    if (!std::isnan(rate) && rate > monitor.peak_rate) monitor.peak_rate = rate;
    monitor.sample_start = now;
    monitor.sample_bytes = 0;
  }
}

Result<void> check_speed(DownloadSpeedMonitor& monitor, Clock::time_point now) {
  if (!monitor.enabled) return {};
  Clock::duration window = elapsed(monitor.window_start, now);
  if (whole_seconds(window) < kSpeedWindow.count()) return {};
  double average = static_cast<double>(monitor.window_bytes) / seconds_of(window);
  if (average < static_cast<double>(kSpeedFloor)) {
    return std::unexpected(slow_transfer_error("下载持续低于 32 KiB/s"));
  }
  if (average < static_cast<double>(kSpeedCollapseAverage) &&
      monitor.peak_rate >= static_cast<double>(kSpeedCollapsePeak) &&
      monitor.peak_rate > 4 * average) {
    return std::unexpected(slow_transfer_error("下载速度持续下降"));
  }
  monitor.window_start = now;
  monitor.window_bytes = 0;
  return {};
}

asio::awaitable<Result<std::optional<std::string>>> read_download_chunk(
    DownloadSpeedMonitor& monitor, http::HttpResponse& response, DownloadClock& clock) {
  if (auto refused = reject_partial_content(response.status()); !refused) {
    co_return std::unexpected(std::move(refused.error()));
  }
  Clock::time_point now = clock.now();
  if (monitor.paused_at) {
    // The caller's time between two chunks is not the server's.
    Clock::duration away = elapsed(*monitor.paused_at, now);
    monitor.paused_at.reset();
    monitor.window_start += away;
    monitor.sample_start += away;
  }
  const Clock::time_point stall_deadline = now + kDownloadStallLimit;
  for (;;) {
    Clock::time_point wake = stall_deadline;
    if (monitor.enabled && monitor.window_start + kSpeedWindow < wake) {
      wake = monitor.window_start + kSpeedWindow;
    }
    auto readable = response.wait_readable();
    auto wait = clock.wait_until(wake);
    std::variant<std::monostate, std::monostate> outcome =
        co_await (std::move(readable) || std::move(wait));
    if (outcome.index() == 1) {
      now = clock.now();
      if (auto speed = check_speed(monitor, now); !speed) {
        co_return std::unexpected(std::move(speed.error()));
      }
      if (now < stall_deadline) continue;
      co_return std::unexpected(timed_out("下载超过 30 秒没有收到数据"));
    }
    Result<std::optional<std::string>> chunk = response.take_chunk();
    if (!chunk) co_return std::unexpected(std::move(chunk.error()).context("下载中断或超时"));
    if (!*chunk) co_return std::optional<std::string>();
    now = clock.now();
    record_chunk(monitor, (*chunk)->size(), now);
    if (auto speed = check_speed(monitor, now); !speed) {
      co_return std::unexpected(std::move(speed.error()));
    }
    monitor.paused_at = now;
    co_return std::move(chunk);
  }
}

bool should_retry_download(const Error& error, unsigned attempt) {
  if (attempt != 0) return false;
  for (const Error* e = &error; e; e = e->cause()) {
    if (e->payload<SlowTransfer>()) return true;
    if (const auto* f = e->payload<http::HttpFailure>()) {
      if (f->kind == http::HttpFailureKind::timeout || f->kind == http::HttpFailureKind::body ||
          f->unexpected_eof) {
        return true;
      }
      if (f->io) {
        switch (*f->io) {
          case std::errc::connection_refused:
          case std::errc::connection_reset:
          case std::errc::connection_aborted:
          case std::errc::broken_pipe:
          case std::errc::timed_out:
            return true;
          default:
            break;
        }
      }
    }
    if (const auto* code = e->payload<std::error_code>()) {
      if (*code == std::errc::connection_refused || *code == std::errc::connection_reset ||
          *code == std::errc::connection_aborted || *code == std::errc::broken_pipe ||
          *code == std::errc::timed_out) {
        return true;
      }
    }
  }
  return false;
}

asio::awaitable<Result<void>> walk_download_routes(std::vector<DownloadRoute> routes,
                                                   RouteAttempt attempt, FailureText failure_text,
                                                   DownloadClock& clock,
                                                   std::string_view all_failed_suffix) {
  std::string failures;
  for (std::size_t r = 0; r < routes.size(); ++r) {
    const DownloadRoute& route = routes[r];
    const bool more_routes = r + 1 < routes.size();
    for (unsigned index = 0; index < 2; ++index) {
      const bool speed_floor = more_routes || index == 0;
      Result<void> outcome = co_await attempt(route, index, speed_floor);
      if (outcome) co_return Result<void>{};
      if (!failures.empty()) failures += "；";
      failures += route.label;
      failures += "：";
      failures += failure_text(outcome.error());
      if (!should_retry_download(outcome.error(), index)) break;
      co_await clock.wait_until(clock.now() + kRetryPause);
    }
  }
  co_return std::unexpected(Error(failures + std::string(all_failed_suffix)));
}

}  // namespace vantrell::core
