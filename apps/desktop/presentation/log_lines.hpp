#pragma once

// The log page's lines: the core's own lines mixed with the client's, which
// start with "[客户端] " and are composed in Chinese. Each line gets a level
// from its form, a display text (client lines translated for English) and
// passes the level filter and the search; the newest line comes first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/i18n/language.hpp"
#include "desktop-protocol/contract/rows.hpp"

namespace vantrell::desktop {

// Log levels: TRACE 0, DEBUG 1, INFO 2, WARN 3, ERROR 4.
inline constexpr std::uint8_t kLogInfo = 2;
inline constexpr std::uint8_t kLogWarn = 3;
inline constexpr std::uint8_t kLogError = 4;

// "TRACE", "DEBUG", "INFO", "WARN", "ERROR".
std::string_view log_level_name(std::uint8_t level);

// A level name, ASCII case ignored ("warning" is WARN, "fatal" and "panic"
// are ERROR); none for any other text.
std::optional<std::uint8_t> parse_log_level(std::string_view name);

// The level of one log line, from its client marker, its first bracket or
// its logfmt words; INFO when none tells.
std::uint8_t log_line_level(std::string_view line);

// The English form of a client line for English, when it has one; none when
// the line is shown as it is (Chinese, not a client line, or a message the
// catalogue does not know).
std::optional<std::string> translate_client_notice(std::string_view line, core::Language language);

// The line as the log page shows it in `language`.
std::string client_notice_text(std::string_view line, core::Language language);

struct LogEntry {
  const std::string* raw = nullptr;
  // The display text when it differs from the raw line.
  std::optional<std::string> translated{};
  std::uint8_t level = kLogInfo;

  std::string_view display() const { return translated ? *translated : *raw; }
};

// The lines that pass the level filter (255 every level, else exactly that
// level) and the search (`query` lower-cased; the raw line or its display
// text), newest first.
std::vector<LogEntry> log_entries(const std::vector<std::string>& lines, std::uint8_t level_filter,
                                  core::Language language, std::string_view query);

protocol::EntryRow log_row(const LogEntry& entry);

}  // namespace vantrell::desktop
