#include "client-runtime/engine/core_log.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <memory>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "client-core/codec/json.hpp"
#include "client-runtime/process/output_text.hpp"

namespace vantrell::runtime {

// One entry of the controller's log stream.
struct StreamedLogEntry {
  std::string type;
  std::string payload;
};

}  // namespace vantrell::runtime

template <>
struct vantrell::core::codec::RecordDescription<vantrell::runtime::StreamedLogEntry> {
  using E = vantrell::runtime::StreamedLogEntry;
  static constexpr std::string_view name = "StreamedLogEntry";
  static constexpr auto fields = std::make_tuple(field<&E::type>("type").defaulted(),
                                                 field<&E::payload>("payload").defaulted());
};

namespace vantrell::runtime {

namespace asio = boost::asio;
namespace controller = core::controller;

namespace {

constexpr std::size_t kOutputReadSize = 8192;

std::string without_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.pop_back();
  return text;
}

bool cancelled(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

}  // namespace

// --- output readers -----------------------------------------------------------

void OutputLines::feed(std::string_view bytes, std::vector<std::string>& finished) {
  while (!bytes.empty()) {
    std::size_t end = bytes.find('\n');
    bool line_feed = end != std::string_view::npos;
    std::string_view piece = bytes.substr(0, line_feed ? end + 1 : bytes.size());
    bytes.remove_prefix(piece.size());
    std::size_t room = kCoreOutputLineLimit - line_.size();
    line_.append(piece.substr(0, std::min(room, piece.size())));
    if (line_feed) {
      finished.push_back(without_line_end(utf8_lossy(line_)));
      line_.clear();
    }
  }
}

std::optional<std::string> OutputLines::finish() {
  if (line_.empty()) return std::nullopt;
  std::string last = utf8_lossy(line_);
  line_.clear();
  return last;
}

asio::awaitable<void> read_core_output(asio::posix::stream_descriptor pipe, core::ClientLog log) {
  OutputLines lines;
  std::vector<std::string> finished;
  auto buffer = std::make_unique<std::array<char, kOutputReadSize>>();
  for (;;) {
    auto [ec, n] =
        co_await pipe.async_read_some(asio::buffer(*buffer), asio::as_tuple(asio::use_awaitable));
    if (n > 0) {
      lines.feed(std::string_view(buffer->data(), n), finished);
      for (std::string& line : finished)
        core::append_core_log(log, std::move(line));
      finished.clear();
    }
    if (ec == asio::error::eof) {
      if (std::optional<std::string> last = lines.finish()) {
        core::append_core_log(log, std::move(*last));
      }
      co_return;
    }
    if (ec) co_return;
  }
}

// --- the log stream -----------------------------------------------------------

void split_log_lines(LogLineSplitter& splitter, std::string_view chunk,
                     const core::ClientLog& log) {
  while (!chunk.empty()) {
    std::size_t end = chunk.find('\n');
    bool line_feed = end != std::string_view::npos;
    std::string_view piece = chunk.substr(0, line_feed ? end + 1 : chunk.size());
    chunk.remove_prefix(piece.size());

    if (splitter.discarding) {
      if (line_feed) splitter.discarding = false;
      continue;
    }
    if (splitter.buffer.size() + piece.size() > kStreamedLogLineLimit) {
      splitter.buffer.clear();
      // Ending here, the overlong line is dropped whole and the next one
      // starts clean; otherwise skip up to its line feed.
      splitter.discarding = !line_feed;
      continue;
    }
    if (line_feed && splitter.buffer.empty()) {
      append_streamed_log_line(piece, log);
      continue;
    }
    splitter.buffer.append(piece);
    if (line_feed) {
      append_streamed_log_line(splitter.buffer, log);
      splitter.buffer.clear();
    }
  }
}

void append_streamed_log_line(std::string_view line, const core::ClientLog& log) {
  auto entry = core::decode_json<StreamedLogEntry>(line);
  if (!entry) return;
  std::string text = "[";
  text += entry->type.empty() ? std::string_view("info") : std::string_view(entry->type);
  text += "] ";
  text += entry->payload;
  core::append_core_log(log, std::move(text));
}

asio::awaitable<void> stream_core_log_once(controller::ControllerClient client,
                                           core::ClientLog log) {
  core::Result<controller::ControllerUrl> url = controller::controller_url(client, {"logs"});
  if (!url) co_return;
  url->append_query_pair("level", "info");
  controller::ControllerRequest request =
      controller::controller_request(client, controller::Method::get, std::move(*url));
  // The reply lasts as long as the core keeps it open.
  request.total_limit = false;
  core::Result<controller::ControllerResponse> sent =
      co_await controller::send_with_retry(client, std::move(request));
  if (!sent) co_return;
  core::Result<controller::ControllerResponse> response =
      controller::check_status(std::move(*sent));
  if (!response) co_return;

  LogLineSplitter splitter;
  auto buffer = std::make_unique<std::array<char, controller::CONTROLLER_PIECE_SIZE>>();
  for (;;) {
    core::Result<std::size_t> got = co_await response->read_some(buffer->data(), buffer->size());
    if (!got || *got == 0) co_return;
    split_log_lines(splitter, std::string_view(buffer->data(), *got), log);
  }
}

asio::awaitable<void> stream_core_logs(controller::ControllerClient client, core::ClientLog log,
                                       std::chrono::milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    try {
      co_await stream_core_log_once(client, log);
    } catch (...) {
      // A cancelled or broken stream is not reported; the checks below decide
      // whether to go on.
    }
    if (cancelled(co_await asio::this_coro::cancellation_state)) co_return;
    timer.expires_after(pause);
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec || cancelled(co_await asio::this_coro::cancellation_state)) co_return;
  }
}

}  // namespace vantrell::runtime
