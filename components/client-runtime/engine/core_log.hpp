#pragma once

// The core's messages in the client log, from two feeds:
//
// - the output readers: one task per pipe of the core process (standard
//   output and standard error) that appends each line the core prints, for
//   as long as the pipe is open;
// - the log stream: a task that reads the controller's streamed log
//   (GET logs?level=info) and appends each entry as "[LEVEL] MESSAGE". It
//   reconnects 3 s after every end or failure and never ends on its own;
//   its owner ends it by cancelling it (terminal cancellation).
//
// Both append through append_core_log, so a core line can never pass for
// one of the client's own. Every failure here is silent: nothing about the
// feeds themselves is logged. Memory per line is bounded whatever the core
// writes (4,096 bytes per output line, 65,536 per streamed line).

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "client-core/controller/client.hpp"
#include "client-core/runtime/logging.hpp"

namespace vantrell::runtime {

inline constexpr std::size_t kCoreOutputLineLimit = 4096;
inline constexpr std::size_t kStreamedLogLineLimit = 65536;  // line feed included
inline constexpr std::chrono::milliseconds kLogStreamPause{3000};

// The line cutter of an output reader: keeps at most the first 4,096 bytes
// of a line (the rest of the line is read and dropped); a finished line is
// decoded as UTF-8 with U+FFFD for ill-formed bytes and loses every carriage
// return and line feed at its end.
class OutputLines {
 public:
  // Feeds the next bytes; appends the lines they finish to `finished`.
  void feed(std::string_view bytes, std::vector<std::string>& finished);
  // At the end of the output: the unfinished last line, decoded, if any
  // bytes of it were seen.
  std::optional<std::string> finish();

 private:
  std::string line_;
};

// Reads a pipe of the core process to its end, appending each line to the
// log (a last line without line feed too). A read error ends it silently,
// losing the unfinished line.
boost::asio::awaitable<void> read_core_output(boost::asio::posix::stream_descriptor pipe,
                                              core::ClientLog log);

// The state of one streamed reply: the part of the current line received so
// far, and whether the current line is too long and being skipped.
struct LogLineSplitter {
  std::string buffer;
  bool discarding = false;
};

// Cuts received bytes into lines (line feed included) and hands each to
// append_streamed_log_line. A line longer than 65,536 bytes (its line feed
// included) is dropped whole; the next line starts clean.
void split_log_lines(LogLineSplitter& splitter, std::string_view chunk, const core::ClientLog& log);

// One streamed line: a JSON object with the texts "type" (the level) and
// "payload" (the message), white space around it allowed, appended as
// "[" + type + "] " + payload ("info" for an empty or missing type; a
// missing payload reads as empty). Anything else is dropped silently.
void append_streamed_log_line(std::string_view line, const core::ClientLog& log);

// One connection of the log stream: GET logs?level=info with the bearer
// secret (the client's one retry on a new connection, no total time limit),
// then every streamed line into the log until the reply ends or breaks. An
// unfinished last line is dropped. Failures end it silently.
boost::asio::awaitable<void> stream_core_log_once(core::controller::ControllerClient client,
                                                  core::ClientLog log);

// The log stream task: stream_core_log_once, then `pause`, for ever. Ends
// only when cancelled.
boost::asio::awaitable<void> stream_core_logs(core::controller::ControllerClient client,
                                              core::ClientLog log,
                                              std::chrono::milliseconds pause = kLogStreamPause);

}  // namespace vantrell::runtime
