#include "desktop/presentation/node_cells.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "client-core/text/unicode.hpp"
#include "desktop/application/application.hpp"

namespace vantrell::desktop {

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

char ascii_lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The byte length of the UTF-8 character at `i`, kept inside the text.
std::size_t char_length(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  return std::min(length, text.size() - i);
}

// The end of the ASCII digit run that starts at `i`.
std::size_t digit_run_end(std::string_view text, std::size_t i) {
  while (i < text.size() && is_digit(text[i]))
    ++i;
  return i;
}

std::string_view without_leading_zeros(std::string_view digits) {
  const auto first = digits.find_first_not_of('0');
  return first == std::string_view::npos ? std::string_view() : digits.substr(first);
}

// The order of two single characters by their lower-case forms.
std::weak_ordering char_order(std::string_view a, std::string_view b) {
  if (a == b) return std::weak_ordering::equivalent;
  if (a.size() == 1 && b.size() == 1) return ascii_lower(a[0]) <=> ascii_lower(b[0]);
  const std::string la =
      a.size() == 1 ? std::string(1, ascii_lower(a[0])) : core::text::to_lower_full(a);
  const std::string lb =
      b.size() == 1 ? std::string(1, ascii_lower(b[0])) : core::text::to_lower_full(b);
  return la.compare(lb) <=> 0;
}

constexpr std::array<std::string_view, 4> kBuiltinPolicies{"DIRECT", "REJECT", "REJECT-DROP",
                                                           "PASS"};

// DIRECT 0, REJECT 1, REJECT-DROP 2, PASS 3, any other name 4.
std::uint8_t builtin_rank(std::string_view name) {
  const auto found = std::ranges::find(kBuiltinPolicies, name);
  return static_cast<std::uint8_t>(found - kBuiltinPolicies.begin());
}

bool is_control(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

char32_t decode(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) {
    return static_cast<char32_t>(static_cast<unsigned char>(text[i + k]));
  };
  switch (length) {
    case 1:
      return byte(0);
    case 2:
      return ((byte(0) & 0x1F) << 6) | (byte(1) & 0x3F);
    case 3:
      return ((byte(0) & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
    default:
      return ((byte(0) & 0x07) << 18) | ((byte(1) & 0x3F) << 12) | ((byte(2) & 0x3F) << 6) |
             (byte(3) & 0x3F);
  }
}

// At most `limit` characters of the text, control characters dropped.
std::string clean_text(std::string_view text, std::size_t limit) {
  std::string out;
  out.reserve(std::min(text.size(), limit * 4));
  std::size_t kept = 0;
  for (std::size_t i = 0; i < text.size() && kept < limit;) {
    const std::size_t length = char_length(text, i);
    if (!is_control(decode(text, i, length))) {
      out.append(text.substr(i, length));
      ++kept;
    }
    i += length;
  }
  return out;
}

struct ProxyLookup {
  bool found = false;
  std::string_view now{};
};

ProxyLookup find_proxy(const StatusSnapshot* status, std::string_view name) {
  if (status == nullptr) return {};
  if (const auto group = status->groups.find(name); group != status->groups.end())
    return {true, group->second.selected ? std::string_view(*group->second.selected) : ""};
  if (status->proxies.contains(name)) return {true, ""};
  return {};
}

std::string_view proxy_type(const StatusSnapshot* status, std::string_view name) {
  if (status == nullptr) return {};
  if (const auto record = status->proxies.find(name); record != status->proxies.end())
    return record->second.type;
  if (const auto group = status->groups.find(name); group != status->groups.end())
    return group->second.type;
  return {};
}

// The port of a connection as an unsigned 16-bit number; 0 when it does not
// read as one.
std::uint32_t port_number(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !std::ranges::all_of(text, is_digit)) return 0;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || value > 65535) return 0;
  return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// Reads `count` ASCII digits at `pos`.
std::optional<unsigned> read_digits(std::string_view text, std::size_t pos, std::size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (!is_digit(text[pos + i])) return std::nullopt;
    value = value * 10 + static_cast<unsigned>(text[pos + i] - '0');
  }
  return value;
}

template <class T>
std::weak_ordering order_of(const T& a, const T& b) {
  return a < b   ? std::weak_ordering::less
         : b < a ? std::weak_ordering::greater
                 : std::weak_ordering::equivalent;
}

std::weak_ordering reversed(std::weak_ordering order) {
  return 0 <=> order;
}

// Both rates present: their values; one present: it comes first, and the
// caller keeps that whatever the direction.
struct RateOrder {
  std::weak_ordering order;
  bool final;
};

RateOrder rate_order(const std::optional<std::uint64_t>& a, const std::optional<std::uint64_t>& b) {
  if (a && b) return {order_of(*a, *b), false};
  if (a) return {std::weak_ordering::less, true};
  if (b) return {std::weak_ordering::greater, true};
  return {std::weak_ordering::equivalent, false};
}

struct NodeKey {
  std::uint8_t rank = 4;
  // 0 measured, 1 not measured, 2 timed out.
  std::uint8_t latency_class = 1;
  std::uint32_t ms = 0;
};

NodeKey node_key(const Application& app, std::string_view name) {
  const NodeLatency latency = node_latency(app, name);
  const std::uint8_t latency_class = !latency.measured ? 1 : latency.ms == 0 ? 2 : 0;
  return NodeKey{builtin_rank(name), latency_class, latency.ms};
}

bool key_before(const NodeKey& a, const NodeKey& c, std::uint8_t node_sort) {
  if (a.rank != c.rank) return a.rank < c.rank;
  if (node_sort == 2) return false;
  if (a.latency_class != c.latency_class) return a.latency_class < c.latency_class;
  if (a.latency_class != 0 || a.ms == c.ms) return false;
  return node_sort == 1 ? a.ms > c.ms : a.ms < c.ms;
}

bool key_equal(const NodeKey& a, const NodeKey& c, std::uint8_t node_sort) {
  return !key_before(a, c, node_sort) && !key_before(c, a, node_sort);
}

}  // namespace

NodeLatency node_latency(const Application& app, std::string_view node) {
  if (const auto tested = app.node_delays.find(node); tested != app.node_delays.end())
    return NodeLatency{true, tested->second.delay_ms.value_or(0)};
  if (app.status) {
    if (const auto record = app.status->proxies.find(node);
        record != app.status->proxies.end() && record->second.delay_ms)
      return NodeLatency{true, *record->second.delay_ms};
  }
  return {};
}

std::string delay_text(NodeLatency latency, core::Language language) {
  if (!latency.measured) return std::string(core::localized(language, "未测速", "Not tested"));
  if (latency.ms == 0) return std::string(core::localized(language, "超时", "Timed out"));
  return fmt::format("{} ms", latency.ms);
}

std::int32_t latency_tone(NodeLatency latency) {
  if (!latency.measured) return 4;
  if (latency.ms == 0 || latency.ms >= 800) return 3;
  return latency.ms >= 300 ? 2 : 1;
}

const protocol::SharedString& CellTextMemo::delay(NodeLatency latency) {
  auto found = delays_.find(latency);
  if (found == delays_.end())
    found = delays_.emplace(latency, protocol::SharedString(delay_text(latency, language_))).first;
  return found->second;
}

const protocol::SharedString& CellTextMemo::type(std::string_view type) {
  auto found = types_.find(type);
  if (found == types_.end())
    found = types_.emplace(std::string(type), protocol::SharedString(type)).first;
  return found->second;
}

protocol::NodeRow node_cell(const CellContext& context, std::uint32_t index) {
  const std::string& name = context.nodes[index];
  const StatusSnapshot* status = context.app.status ? &*context.app.status : nullptr;
  const NodeLatency latency = node_latency(context.app, name);
  return protocol::NodeRow{.id = context.group_text,
                           .name = protocol::SharedString(name),
                           .type = context.texts.type(proxy_type(status, name)),
                           .latency_text = context.texts.delay(latency),
                           .tone = latency_tone(latency),
                           .selected = name == context.now,
                           .present = true,
                           .chain = node_chain_text(name, context.group, status)};
}

protocol::NodeRow empty_node_cell() {
  return protocol::NodeRow{};
}

std::string node_chain_text(std::string_view node, std::string_view group,
                            const StatusSnapshot* status) {
  constexpr std::size_t kChainLimit = 16;
  constexpr std::string_view kUnresolved = "策略链循环、过深或成员缺失，无法确认";
  std::vector<std::string_view> chain;
  bool resolved = true;
  std::string_view current = node;
  while (true) {
    if (chain.size() == kChainLimit || std::ranges::find(chain, current) != chain.end()) {
      resolved = false;
      break;
    }
    chain.push_back(current);
    if (builtin_rank(current) < kBuiltinPolicies.size()) break;
    const ProxyLookup record = find_proxy(status, current);
    if (!record.found) {
      resolved = chain.size() > 1;
      break;
    }
    if (record.now.empty()) break;
    current = record.now;
  }
  std::string group_text = clean_text(group, 128);
  if (group_text.empty()) group_text = "未提供";
  const std::string chain_text = resolved
                                     ? clean_text(fmt::format("{}", fmt::join(chain, " → ")), 512)
                                     : std::string(kUnresolved);
  return fmt::format(
      "所属策略组：{}\n当前选择链：{}\n"
      "延迟为最近测量，不保证当前健康；测量时间未提供。自动组可能变化，单次出口以网站检查的真实连接"
      "为准。",
      group_text, chain_text);
}

std::weak_ordering natural_name_order(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (is_digit(a[i]) && is_digit(b[j])) {
      const std::size_t end_a = digit_run_end(a, i);
      const std::size_t end_b = digit_run_end(b, j);
      const std::string_view run_a = without_leading_zeros(a.substr(i, end_a - i));
      const std::string_view run_b = without_leading_zeros(b.substr(j, end_b - j));
      if (run_a.size() != run_b.size()) return run_a.size() <=> run_b.size();
      if (const int c = run_a.compare(run_b); c != 0) return c <=> 0;
      i = end_a;
      j = end_b;
      continue;
    }
    const std::size_t length_a = char_length(a, i);
    const std::size_t length_b = char_length(b, j);
    if (const auto order = char_order(a.substr(i, length_a), b.substr(j, length_b)); order != 0)
      return order;
    i += length_a;
    j += length_b;
  }
  return (a.size() - i == 0 ? 0 : 1) <=> (b.size() - j == 0 ? 0 : 1);
}

bool node_order(const std::vector<std::string>& nodes, std::uint8_t node_sort,
                const Application& app, std::uint32_t a, std::uint32_t c) {
  const NodeKey key_a = node_key(app, nodes[a]);
  const NodeKey key_c = node_key(app, nodes[c]);
  if (!key_equal(key_a, key_c, node_sort)) return key_before(key_a, key_c, node_sort);
  if (const auto order = natural_name_order(nodes[a], nodes[c]); order != 0) return order < 0;
  return a < c;
}

void sort_nodes(std::vector<std::uint32_t>& indices, const std::vector<std::string>& nodes,
                std::uint8_t node_sort, const Application& app) {
  if (indices.size() < 2) return;
  // The keys are looked up once per node, not once per comparison.
  std::vector<NodeKey> keys(nodes.size());
  for (const std::uint32_t index : indices)
    keys[index] = node_key(app, nodes[index]);
  std::ranges::sort(indices, [&](std::uint32_t a, std::uint32_t c) {
    if (!key_equal(keys[a], keys[c], node_sort)) return key_before(keys[a], keys[c], node_sort);
    if (const auto order = natural_name_order(nodes[a], nodes[c]); order != 0) return order < 0;
    return a < c;
  });
}

std::optional<std::pair<std::int64_t, std::uint32_t>> parse_rfc3339(std::string_view text) {
  const auto year = read_digits(text, 0, 4);
  const auto month = read_digits(text, 5, 2);
  const auto day = read_digits(text, 8, 2);
  const auto hour = read_digits(text, 11, 2);
  const auto minute = read_digits(text, 14, 2);
  const auto second = read_digits(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  if (text[4] != '-' || text[7] != '-' || text[13] != ':' || text[16] != ':') return std::nullopt;
  if (text[10] != 'T' && text[10] != 't' && text[10] != ' ') return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
      *second > 60)
    return std::nullopt;
  std::size_t pos = 19;
  std::uint32_t nanos = 0;
  if (pos < text.size() && text[pos] == '.') {
    const std::size_t end = digit_run_end(text, pos + 1);
    if (end == pos + 1) return std::nullopt;
    std::uint32_t scale = 100'000'000;
    for (std::size_t k = pos + 1; k < end; ++k, scale /= 10)
      nanos += static_cast<std::uint32_t>(text[k] - '0') * scale;
    pos = end;
  }
  if (pos >= text.size()) return std::nullopt;
  std::int64_t offset = 0;
  if (text[pos] == 'Z' || text[pos] == 'z') {
    ++pos;
  } else if (text[pos] == '+' || text[pos] == '-') {
    const auto offset_hours = read_digits(text, pos + 1, 2);
    const auto offset_minutes = read_digits(text, pos + 4, 2);
    if (!offset_hours || !offset_minutes || text[pos + 3] != ':' || *offset_hours > 23 ||
        *offset_minutes > 59)
      return std::nullopt;
    offset = static_cast<std::int64_t>(*offset_hours * 60 + *offset_minutes) * 60;
    if (text[pos] == '-') offset = -offset;
    pos += 6;
  } else {
    return std::nullopt;
  }
  if (pos != text.size()) return std::nullopt;
  const std::int64_t days = days_from_civil(*year, *month, *day);
  const std::int64_t seconds = days * 86400 + static_cast<std::int64_t>(*hour) * 3600 +
                               static_cast<std::int64_t>(*minute) * 60 +
                               static_cast<std::int64_t>(*second) - offset;
  return std::pair{seconds, nanos};
}

std::string_view connection_host_text(const ConnectionStatus& connection) {
  if (!connection.sniff_host.empty()) return connection.sniff_host;
  if (!connection.host.empty()) return connection.host;
  return connection.destination_ip;
}

std::weak_ordering connection_order(bool descending, std::uint8_t column, const ConnectionStatus& a,
                                    const ConnectionStatus& b) {
  std::weak_ordering order = std::weak_ordering::equivalent;
  bool final = false;
  switch (column) {
    case 0:
      order = connection_host_text(a).compare(connection_host_text(b)) <=> 0;
      if (order == 0)
        order = order_of(port_number(a.destination_port), port_number(b.destination_port));
      break;
    case 1:
      order = a.rule.compare(b.rule) <=> 0;
      break;
    case 2:
      order = std::lexicographical_compare_three_way(a.chains.begin(), a.chains.end(),
                                                     b.chains.begin(), b.chains.end());
      break;
    case 3:
    case 4: {
      const RateOrder rates = column == 3 ? rate_order(a.upload_rate, b.upload_rate)
                                          : rate_order(a.download_rate, b.download_rate);
      order = rates.order;
      final = rates.final;
      break;
    }
    case 5:
      order = order_of(a.upload, b.upload);
      break;
    case 6:
      order = order_of(a.download, b.download);
      break;
    case 7: {
      const auto start_a = parse_rfc3339(a.start);
      const auto start_b = parse_rfc3339(b.start);
      if (start_a && start_b) {
        order = order_of(*start_a, *start_b);
      } else if (start_a || start_b) {
        order = start_a ? std::weak_ordering::greater : std::weak_ordering::less;
      }
      break;
    }
    default:
      break;
  }
  if (descending && !final) order = reversed(order);
  if (order != 0) return order;
  return a.id.compare(b.id) <=> 0;
}

}  // namespace vantrell::desktop
