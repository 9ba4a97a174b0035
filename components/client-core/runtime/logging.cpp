#include "client-core/runtime/logging.hpp"

#include <deque>
#include <mutex>

namespace vantrell::core {

struct ClientLog::State {
  std::mutex mutex;
  std::deque<LogLine> lines;
};

ClientLog::ClientLog() : state_(std::make_shared<State>()) {}

namespace {

// Cuts `line` just before its (max + 1)th character. Characters are counted by
// their lead bytes, so the cut never splits a UTF-8 sequence.
void cut_to_chars(std::string& line, std::size_t max) {
  if (line.size() <= max) return;
  std::size_t chars = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const auto b = static_cast<unsigned char>(line[i]);
    if ((b & 0xC0) == 0x80) continue;
    if (chars == max) {
      line.resize(i);
      return;
    }
    ++chars;
  }
}

}  // namespace

void append_log(const ClientLog& log, std::string line) {
  cut_to_chars(line, kClientLogMaxLineChars);
  auto stored = std::make_shared<const std::string>(std::move(line));
  std::lock_guard lock(log.state_->mutex);
  while (log.state_->lines.size() >= kClientLogMaxLines)
    log.state_->lines.pop_front();
  log.state_->lines.push_back(std::move(stored));
}

void append_core_log(const ClientLog& log, std::string line) {
  if (line.starts_with(kClientLogPrefix)) line.insert(0, kCoreLogPrefix);
  append_log(log, std::move(line));
}

std::vector<LogLine> log_lines(const ClientLog& log) {
  std::lock_guard lock(log.state_->mutex);
  return {log.state_->lines.begin(), log.state_->lines.end()};
}

void clear_log(const ClientLog& log) {
  std::lock_guard lock(log.state_->mutex);
  log.state_->lines.clear();
}

}  // namespace vantrell::core
