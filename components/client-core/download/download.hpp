#pragma once

// Downloads from the internet with limits, shared by the subscription, update
// and geodata downloads: the wait for the response head, the refusal of
// partial content, the body reader with its stall limit and speed floor, the
// retry rule and the walk over the download routes. Callers own the HTTP
// client of each attempt, the request headers, their size limits and their
// messages.
//
// Time is read from the DownloadClock the caller passes (the system clock in
// the product), so that every time rule here runs on a clock tests move.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "client-core/download/clock.hpp"
#include "client-core/download/routes.hpp"
#include "client-core/error/error.hpp"
#include "client-core/http/http_client.hpp"

namespace vantrell::core {

inline constexpr std::chrono::seconds kDownloadHeadWait{30};
inline constexpr std::chrono::seconds kDownloadStallLimit{30};
inline constexpr std::chrono::seconds kSpeedWindow{20};
inline constexpr std::uint64_t kSpeedFloor = 32 * 1024;  // bytes per second
inline constexpr std::uint64_t kSpeedCollapseAverage = 128 * 1024;
inline constexpr std::uint64_t kSpeedCollapsePeak = 256 * 1024;
inline constexpr std::chrono::milliseconds kRetryPause{500};

// Appended to the joined failure lines when every route failed.
inline constexpr std::string_view kAllRoutesFailedSuffix = "（已尝试可用代理和直连）";

// Sends `request` and waits at most 30 s (on `clock`) for the head of the
// answer. A send failure becomes request_error_text(error, "下载"); when the
// 30 s pass first: "下载等待响应超时" (a "timed out" system error).
boost::asio::awaitable<Result<http::HttpResponse>> send_download_request(
    const http::HttpClient& client, http::HttpRequest request, DownloadClock& clock);

// "下载响应不完整（HTTP 206）" for status 206.
Result<void> reject_partial_content(unsigned status);

// The speed floor of one download attempt.
struct DownloadSpeedMonitor {
  DownloadClock::time_point window_start;  // start of the 20-second window
  std::uint64_t window_bytes = 0;
  DownloadClock::time_point sample_start;  // start of the peak-rate sample
  std::uint64_t sample_bytes = 0;
  double peak_rate = 0;                                // bytes per second; never lowered
  std::optional<DownloadClock::time_point> paused_at;  // a chunk is with the caller
  bool enabled = true;  // false: no speed floor (the stall limit stays)
};

DownloadSpeedMonitor new_speed_monitor(bool enabled, DownloadClock::time_point now);

// Counts `bytes` received at `now`; every 5 whole seconds the sample rate may
// raise the peak rate.
void record_chunk(DownloadSpeedMonitor& monitor, std::uint64_t bytes,
                  DownloadClock::time_point now);

// After 20 whole seconds of the window: "下载持续低于 32 KiB/s" for an average
// below 32 KiB/s, "下载速度持续下降" for an average below 128 KiB/s after a
// peak of at least 256 KiB/s and more than four times the average (both carry
// SlowTransfer); otherwise the window restarts. Before that: nothing.
Result<void> check_speed(DownloadSpeedMonitor& monitor, DownloadClock::time_point now);

// The next body chunk, nullopt at the end of the body, or an error: 206
// refused; no data for 30 s: "下载超过 30 秒没有收到数据" (a "timed out" system
// error); the speed floor's errors; a failure of the transfer under the
// context "下载中断或超时". Time between two calls (the caller's own work) does
// not count against the speed floor. `monitor` and `response` must outlive
// the call.
boost::asio::awaitable<Result<std::optional<std::string>>> read_download_chunk(
    DownloadSpeedMonitor& monitor, http::HttpResponse& response, DownloadClock& clock);

// Whether a failed first attempt (index 0) is worth a second one on the same
// route: a time-out or body failure of the HTTP client, a system error of
// kind connection refused / reset / aborted, broken pipe, timed out or an
// unexpected end of the stream, or a slow transfer, anywhere in the chain.
// Never for index 1.
bool should_retry_download(const Error& error, unsigned attempt);

// One attempt on one route: (route, attempt index, speed floor enabled).
using RouteAttempt =
    std::function<boost::asio::awaitable<Result<void>>(const DownloadRoute&, unsigned, bool)>;
// The text a failed attempt adds after its route label and "：".
using FailureText = std::function<std::string(const Error&)>;

// Tries the routes in order, each at most twice (500 ms apart, when
// should_retry_download says so); the speed floor is on unless it is the
// second attempt on the last route. Ends at the first success. When every
// route failed: the lines "label：text" joined by "；" and followed by
// `all_failed_suffix`.
boost::asio::awaitable<Result<void>> walk_download_routes(
    std::vector<DownloadRoute> routes, RouteAttempt attempt, FailureText failure_text,
    DownloadClock& clock, std::string_view all_failed_suffix = kAllRoutesFailedSuffix);

}  // namespace vantrell::core
