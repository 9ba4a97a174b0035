#include "client-core/runtime/route_entry.hpp"

#include <ctime>

#include <fmt/format.h>

#include "client-core/claude/domains.hpp"
#include "client-core/codec/json.hpp"

namespace vantrell::core {

namespace {

struct LogPayload {
  std::string payload;
};

}  // namespace

template <>
struct codec::RecordDescription<LogPayload> {
  static constexpr std::string_view name = "Entry";
  static constexpr auto fields = std::make_tuple(codec::field<&LogPayload::payload>("payload"));
};

namespace {

constexpr std::string_view kArrow = " --> ";
constexpr std::string_view kRouted = "内核已选路";
constexpr std::string_view kFailed = "连接失败";

bool starts_with(std::string_view s, std::string_view p) {
  return s.substr(0, p.size()) == p;
}

bool is_host_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.';
}

// 1 to 5 decimal digits with an optional leading "+", from 1 to 65535.
bool valid_port(std::string_view port) {
  if (starts_with(port, "+")) port.remove_prefix(1);
  if (port.empty() || port.size() > 5) return false;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return value >= 1 && value <= 65535;
}

// Decodes the code point starting at `i` (the text is valid UTF-8: it came out
// of the JSON reader) and advances `i`.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool has_control_character(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const char32_t cp = next_code_point(s, i);
    if (cp < 32 || (cp >= 127 && cp <= 159)) return true;
  }
  return false;
}

std::string first_chars(std::string_view s, std::size_t max_chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; n < max_chars && i < s.size(); ++n)
    next_code_point(s, i);
  return std::string(s.substr(0, i));
}

}  // namespace

std::string rfc3339_utc(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  const auto ns = duration_cast<nanoseconds>(instant.time_since_epoch()).count();
  std::int64_t secs = ns / 1'000'000'000;
  std::int64_t frac = ns % 1'000'000'000;
  if (frac < 0) {
    frac += 1'000'000'000;
    --secs;
  }
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900,
                                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  if (frac != 0) {
    if (frac % 1'000'000 == 0) {
      out += fmt::format(".{:03}", frac / 1'000'000);
    } else if (frac % 1'000 == 0) {
      out += fmt::format(".{:06}", frac / 1'000);
    } else {
      out += fmt::format(".{:09}", frac);
    }
  }
  out += "+00:00";
  return out;
}

std::optional<Route> parse_route_entry(std::string_view line) {
  return parse_route_entry(line, std::chrono::system_clock::now());
}

std::optional<Route> parse_route_entry(std::string_view line,
                                       std::chrono::system_clock::time_point now) {
  auto entry = decode_json<LogPayload>(line);
  if (!entry) return std::nullopt;
  std::string_view text = entry->payload;

  if (!starts_with(text, "[TCP] ") && !starts_with(text, "[UDP] ")) return std::nullopt;
  text.remove_prefix(6);
  const std::size_t arrow = text.find(kArrow);
  if (arrow == std::string_view::npos) return std::nullopt;
  const std::string_view source = text.substr(0, arrow);
  const std::string_view target_part = text.substr(arrow + kArrow.size());

  const std::size_t space = target_part.find(' ');
  const std::string_view target = target_part.substr(0, space);
  const std::string_view tail =
      space == std::string_view::npos ? std::string_view() : target_part.substr(space + 1);

  const std::size_t colon = target.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = target.substr(0, colon);
  while (!host.empty() && host.back() == '.')
    host.remove_suffix(1);
  if (host.size() > 253) return std::nullopt;
  if (!is_primary_claude_domain(host) && !is_claude_related_domain(host)) return std::nullopt;
  for (char c : host) {
    if (!is_host_byte(c)) return std::nullopt;
  }
  if (!valid_port(target.substr(colon + 1))) return std::nullopt;

  std::string_view rule;
  std::string_view chain;
  std::string_view outcome = kRouted;
  if (starts_with(tail, "error: ")) {
    if (!starts_with(source, "dial ")) return std::nullopt;
    const std::string_view dial = source.substr(5);
    constexpr std::string_view kMatch = " (match ";
    const std::size_t match = dial.find(kMatch);
    if (match != std::string_view::npos) {
      chain = dial.substr(0, match);
      const std::string_view after = dial.substr(match + kMatch.size());
      const std::size_t close = after.find(") ");
      if (close == std::string_view::npos) return std::nullopt;
      rule = after.substr(0, close);
    } else {
      rule = "未提供匹配规则";
      chain = "实际线路未确认";
    }
    outcome = kFailed;
  } else if (starts_with(tail, "match ")) {
    const std::string_view rest = tail.substr(6);
    constexpr std::string_view kUsing = " using ";
    const std::size_t using_at = rest.find(kUsing);
    if (using_at == std::string_view::npos) return std::nullopt;
    rule = rest.substr(0, using_at);
    chain = rest.substr(using_at + kUsing.size());
  } else if (starts_with(tail, "using ")) {
    rule = "模式路由";
    chain = tail.substr(6);
  } else if (starts_with(tail, "doesn't match any rule using ")) {
    rule = "未匹配规则";
    chain = tail.substr(29);
  } else {
    return std::nullopt;
  }

  if (has_control_character(rule) || has_control_character(chain)) return std::nullopt;

  return Route{
      .host = std::string(host),
      .rule = first_chars(rule, kRouteTextMaxChars),
      .chain = first_chars(chain, kRouteTextMaxChars),
      .time = rfc3339_utc(now),
      .outcome = std::string(outcome),
  };
}

}  // namespace vantrell::core
