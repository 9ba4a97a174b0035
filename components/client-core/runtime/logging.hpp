#pragma once

// The client log: the recent log lines that the log page shows and the
// diagnostics export includes. It holds the client's own lines (written with
// the prefix "[客户端] " by their callers) and lines from the core (its output
// and its log stream). A core line that itself starts with the client prefix
// gets "[内核] " in front, so that no core line can pass for a client line.
//
// Copies of a ClientLog share one queue; any thread may append or read.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vantrell::core {

inline constexpr std::string_view kClientLogPrefix = "[客户端] ";
inline constexpr std::string_view kCoreLogPrefix = "[内核] ";
inline constexpr std::size_t kClientLogMaxLines = 500;
// Characters (Unicode scalar values), not bytes.
inline constexpr std::size_t kClientLogMaxLineChars = 1000;

using LogLine = std::shared_ptr<const std::string>;

class ClientLog {
 public:
  ClientLog();

  friend void append_log(const ClientLog& log, std::string line);
  friend std::vector<LogLine> log_lines(const ClientLog& log);
  friend void clear_log(const ClientLog& log);

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// Appends one line, dropping the oldest when 500 are held; a line longer than
// 1000 characters is cut after its 1000th character.
void append_log(const ClientLog& log, std::string line);

// Appends a line that came from outside the client, marking it "[内核] " when
// it starts with the client prefix.
void append_core_log(const ClientLog& log, std::string line);

// The lines held now, oldest first.
std::vector<LogLine> log_lines(const ClientLog& log);

// Removes every line.
void clear_log(const ClientLog& log);

}  // namespace vantrell::core
