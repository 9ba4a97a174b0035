#include "client-core/config/source_mask.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "client-core/codec/utf8.hpp"
#include "client-core/yaml/yaml_events.hpp"

namespace vantrell::core {

namespace {

constexpr char kUnsafeToMask[] = "无法安全遮盖此 YAML 源码";
constexpr std::size_t kIndentStep = 4;

using Range = std::pair<std::size_t, std::size_t>;

std::string normalized_key(std::string_view key) {
  std::string out(key);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c == '-') c = '_';
  }
  return out;
}

bool names_credential(std::string_view normalized) {
  static constexpr std::array<std::string_view, 11> kNames{
      "password",      "secret", "token", "uuid",          "private_key", "ip_reputation_key",
      "authorization", "auth",   "psk",   "preshared_key", "api_key"};
  for (std::string_view name : kNames) {
    if (normalized == name) return true;
    if (normalized.size() > name.size() && normalized.ends_with(name) &&
        normalized[normalized.size() - name.size() - 1] == '_')
      return true;
  }
  return false;
}

Result<YamlEventParser> open_yaml_events(std::string_view text) {
  auto parser = YamlEventParser::open(text);
  if (!parser)
    return std::unexpected(parser.error().to_error().context("无法初始化 YAML 源码查看"));
  return std::move(*parser);
}

struct Container {
  std::string anchor_name;  // empty when none
  std::size_t start = 0;
  bool expecting_key = false;
  bool is_mapping = false;
  bool sensitive = false;
  bool value_sensitive = false;
};

struct Anchor {
  bool key_sensitive = false;
  std::vector<Range> ranges;
};

// Writes the text with `ranges` (sorted) replaced by the mark, each merged
// range keeping its line breaks and the blanks after its last one.
Result<SourceText> write_masked(std::string_view text, const std::vector<Range>& ranges,
                                const SourceCancel& cancel) {
  Result<SourceText> out = new_source_text(text.size());
  if (!out) return out;
  auto put = [&](std::string_view bytes) -> Result<void> {
    if (bytes.empty()) return {};
    return append_source_text(*out, bytes);
  };
  std::size_t copied = 0;
  std::size_t i = 0;
  while (i < ranges.size()) {
    std::size_t a = ranges[i].first;
    std::size_t b = ranges[i].second;
    for (++i; i < ranges.size() && ranges[i].first < b; ++i)
      b = std::max(b, ranges[i].second);
    if (auto live = check_source_cancel(cancel); !live) return std::unexpected(live.error());
    if (!is_character_boundary(text, a) || !is_character_boundary(text, b))
      return fail(kUnsafeToMask);
    if (auto r = put(text.substr(copied, a - copied)); !r) return std::unexpected(r.error());
    if (auto r = put(kRedactionMark); !r) return std::unexpected(r.error());
    const std::string_view masked = text.substr(a, b - a);
    std::size_t last_break = std::string_view::npos;
    for (std::size_t k = 0; k < masked.size(); ++k) {
      const char c = masked[k];
      if (c != '\r' && c != '\n') continue;
      if (auto r = put(masked.substr(k, 1)); !r) return std::unexpected(r.error());
      if (c == '\n') last_break = k;
    }
    if (last_break != std::string_view::npos) {
      const std::string_view tail = masked.substr(last_break + 1);
      if (tail.find_first_not_of(" \t") == std::string_view::npos) {
        if (auto r = put(tail); !r) return std::unexpected(r.error());
      }
    }
    copied = b;
  }
  if (auto r = put(text.substr(copied)); !r) return std::unexpected(r.error());
  return out;
}

void add_secret_ranges(std::string_view text, std::string_view secret, std::vector<Range>& out) {
  if (secret.empty()) return;
  std::size_t at = 0;
  while (at + secret.size() <= text.size()) {
    const void* hit = ::memmem(text.data() + at, text.size() - at, secret.data(), secret.size());
    if (!hit) break;
    const auto start = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    out.emplace_back(start, start + secret.size());
    at = start + secret.size();
  }
}

}  // namespace

bool is_sensitive_key(std::string_view key) {
  return names_credential(normalized_key(key));
}

bool is_sensitive_source_key(std::string_view key) {
  if (!codec::is_valid_utf8(key)) return false;
  const std::string normalized = normalized_key(key);
  static constexpr std::array<std::string_view, 8> kCarriers{
      "url", "user", "source", "cookie", "header", "headers", "username", "authentication"};
  for (std::string_view name : kCarriers)
    if (normalized == name) return true;
  return names_credential(normalized);
}

Result<std::optional<SourceText>> mask_source(std::string_view text, std::string_view secret,
                                              bool reveal, const SourceCancel& cancel) {
  return reveal ? redact_secret_occurrences(text, secret, cancel)
                : mask_credentials(text, secret, cancel);
}

Result<std::optional<SourceText>> redact_secret_occurrences(std::string_view text,
                                                            std::string_view secret,
                                                            const SourceCancel& cancel) {
  std::vector<Range> ranges;
  add_secret_ranges(text, secret, ranges);
  if (ranges.empty()) return std::optional<SourceText>();
  Result<SourceText> out = new_source_text(text.size());
  if (!out) return std::unexpected(std::move(out.error()));
  std::size_t copied = 0;
  for (const Range& range : ranges) {
    if (auto live = check_source_cancel(cancel); !live) return std::unexpected(live.error());
    if (auto r = append_source_text(*out, text.substr(copied, range.first - copied)); !r)
      return std::unexpected(r.error());
    if (auto r = append_source_text(*out, kRedactionMark); !r) return std::unexpected(r.error());
    copied = range.second;
  }
  if (auto r = append_source_text(*out, text.substr(copied)); !r) return std::unexpected(r.error());
  return std::optional<SourceText>(std::move(*out));
}

Result<std::optional<SourceText>> mask_credentials(std::string_view text, std::string_view secret,
                                                   const SourceCancel& cancel) {
  Result<YamlEventParser> opened = open_yaml_events(text);
  if (!opened) return std::unexpected(std::move(opened.error()));
  YamlEventParser& parser = *opened;

  std::vector<Container> stack;
  std::vector<Range> redactions;
  std::unordered_map<std::string, Anchor> anchors;
  std::vector<std::pair<std::size_t, std::string>> aliases;

  YamlEventRef event;
  while (true) {
    if (auto live = check_source_cancel(cancel); !live) return std::unexpected(live.error());
    if (auto read = parser.next(event); !read)
      return std::unexpected(read.error().to_error().context(kUnsafeToMask));
    const YamlEventKind kind = event.kind;
    if (kind == YamlEventKind::stream_end) break;
    if (kind == YamlEventKind::stream_start || kind == YamlEventKind::document_start ||
        kind == YamlEventKind::document_end)
      continue;
    const std::size_t start = parser.mark_of(event.start).offset;
    const std::size_t end = parser.mark_of(event.end).offset;
    const bool opens =
        kind == YamlEventKind::sequence_start || kind == YamlEventKind::mapping_start;

    Container* top = stack.empty() ? nullptr : &stack.back();
    bool key_sensitive = false;
    if (kind == YamlEventKind::scalar &&
        ((top && top->is_mapping && top->expecting_key) || !event.anchor.empty()))
      key_sensitive = is_sensitive_source_key(event.value);

    bool node_sensitive = false;
    if ((opens || kind == YamlEventKind::scalar || kind == YamlEventKind::alias) && top &&
        top->is_mapping) {
      if (top->expecting_key) {
        if (opens) return fail("无法安全遮盖含复杂键的 YAML 源码");
        if (kind == YamlEventKind::scalar) {
          top->value_sensitive = key_sensitive;
        } else {
          // An alias as key: as sensitive as the key its anchor was; an
          // anchor never seen counts as sensitive.
          auto found =
              event.anchor.empty() ? anchors.end() : anchors.find(std::string(event.anchor));
          top->value_sensitive = found == anchors.end() || found->second.key_sensitive;
        }
        top->expecting_key = false;
      } else {
        node_sensitive = top->value_sensitive;
        top->expecting_key = true;
      }
    }

    switch (kind) {
      case YamlEventKind::sequence_start:
      case YamlEventKind::mapping_start: {
        const bool mapping = kind == YamlEventKind::mapping_start;
        Container entry;
        entry.anchor_name.assign(event.anchor);
        entry.start = start;
        entry.expecting_key = mapping;
        entry.is_mapping = mapping;
        entry.sensitive = node_sensitive;
        stack.push_back(std::move(entry));
        break;
      }
      case YamlEventKind::alias:
        if (!event.anchor.empty()) aliases.emplace_back(start, std::string(event.anchor));
        if (node_sensitive) redactions.emplace_back(start, end);
        break;
      case YamlEventKind::scalar:
        if (!event.anchor.empty()) {
          Anchor& anchor = anchors[std::string(event.anchor)];
          anchor.key_sensitive = anchor.key_sensitive || key_sensitive;
          anchor.ranges.emplace_back(start, end);
        }
        if (node_sensitive) redactions.emplace_back(start, end);
        break;
      case YamlEventKind::sequence_end:
      case YamlEventKind::mapping_end: {
        if (stack.empty()) return fail(kUnsafeToMask);
        Container entry = std::move(stack.back());
        stack.pop_back();
        const Range range{entry.start, end};
        if (!entry.anchor_name.empty()) anchors[entry.anchor_name].ranges.push_back(range);
        if (entry.sensitive) redactions.push_back(range);
        break;
      }
      default:
        break;
    }
  }

  // A masked range that holds an alias masks what the alias stands for, at
  // its anchor too; ranges added here are walked in turn.
  std::sort(aliases.begin(), aliases.end());
  std::unordered_set<std::string> expanded;
  for (std::size_t i = 0; i < redactions.size(); ++i) {
    if (auto live = check_source_cancel(cancel); !live) return std::unexpected(live.error());
    const Range range = redactions[i];
    auto it = std::lower_bound(aliases.begin(), aliases.end(), range.first,
                               [](const auto& alias, std::size_t at) { return alias.first < at; });
    for (; it != aliases.end() && it->first < range.second; ++it) {
      if (!expanded.insert(it->second).second) continue;
      auto anchor = anchors.find(it->second);
      if (anchor == anchors.end()) continue;
      for (const Range& r : anchor->second.ranges)
        redactions.push_back(r);
    }
  }

  add_secret_ranges(text, secret, redactions);
  if (redactions.empty()) return std::optional<SourceText>();
  std::sort(redactions.begin(), redactions.end());
  Result<SourceText> out = write_masked(text, redactions, cancel);
  if (!out) return std::unexpected(std::move(out.error()));
  return std::optional<SourceText>(std::move(*out));
}

Result<std::optional<SourceText>> indent_block_sequences(std::string_view text,
                                                         const SourceCancel& cancel) {
  // Quick test: a line whose first non-blank is "-" ending the line or
  // followed by a blank.
  bool candidate = false;
  for (std::size_t line = 0; line < text.size() && !candidate;) {
    std::size_t at = line;
    while (at < text.size() && text[at] == ' ')
      ++at;
    if (at < text.size() && text[at] == '-' &&
        (at + 1 == text.size() || text[at + 1] == '\n' || text[at + 1] == ' ' ||
         text[at + 1] == '\t' || text[at + 1] == '\r'))
      candidate = true;
    const std::size_t lf = text.find('\n', at);
    line = lf == std::string_view::npos ? text.size() : lf + 1;
  }
  if (!candidate) return std::optional<SourceText>();

  Result<YamlEventParser> opened = open_yaml_events(text);
  if (!opened) return std::unexpected(std::move(opened.error()));
  YamlEventParser& parser = *opened;

  std::vector<bool> stack;
  std::size_t extra = 0;
  std::size_t copied = 0;
  std::uint64_t budget = kSourceTextLimit - std::min<std::uint64_t>(text.size(), kSourceTextLimit);
  std::optional<SourceText> out;
  bool over_budget = false;

  // Copies up to the start of the line holding `offset`, indenting each
  // copied line by the current extra, then changes the extra by `change`.
  auto apply = [&](std::size_t offset, long change) -> Result<void> {
    std::size_t line_start = offset;
    if (offset < text.size()) {
      const std::size_t lf = offset == 0 ? std::string_view::npos : text.rfind('\n', offset - 1);
      line_start = lf == std::string_view::npos ? 0 : lf + 1;
    }
    if (!out) {
      Result<SourceText> fresh = new_source_text(text.size());
      if (!fresh) return std::unexpected(std::move(fresh.error()));
      out = std::move(*fresh);
    }
    static const std::string kSpaces(256, ' ');
    while (copied < line_start) {
      if (auto live = check_source_cancel(cancel); !live) return live;
      const std::size_t lf = text.find('\n', copied);
      const std::size_t next =
          std::min(lf == std::string_view::npos ? text.size() : lf + 1, line_start);
      const std::string_view line = text.substr(copied, next - copied);
      if (extra != 0 && !line.empty() && line[0] != '\r' && line[0] != '\n') {
        if (extra > budget) {
          over_budget = true;
          return {};
        }
        budget -= extra;
        for (std::size_t left = extra; left > 0;) {
          const std::size_t n = std::min(left, kSpaces.size());
          if (auto r = append_source_text(*out, std::string_view(kSpaces).substr(0, n)); !r)
            return r;
          left -= n;
        }
      }
      if (auto r = append_source_text(*out, line); !r) return r;
      copied = next;
    }
    extra = static_cast<std::size_t>(static_cast<long>(extra) + change);
    copied = line_start;
    return {};
  };

  YamlEventRef event;
  while (true) {
    if (auto live = check_source_cancel(cancel); !live) return std::unexpected(live.error());
    if (auto read = parser.next(event); !read) return std::optional<SourceText>();
    switch (event.kind) {
      case YamlEventKind::sequence_start: {
        const std::size_t start = parser.mark_of(event.start).offset;
        const std::size_t end = parser.mark_of(event.end).offset;
        const bool at_key_indent = start < end && text[end - 1] == '-';
        stack.push_back(at_key_indent);
        if (at_key_indent) {
          if (auto r = apply(start, static_cast<long>(kIndentStep)); !r)
            return std::unexpected(r.error());
        }
        break;
      }
      case YamlEventKind::mapping_start:
        stack.push_back(false);
        break;
      case YamlEventKind::sequence_end:
      case YamlEventKind::mapping_end: {
        if (stack.empty()) return std::optional<SourceText>();
        const bool indented = stack.back();
        stack.pop_back();
        if (indented) {
          if (auto r = apply(parser.mark_of(event.start).offset, -static_cast<long>(kIndentStep));
              !r)
            return std::unexpected(r.error());
        }
        break;
      }
      case YamlEventKind::stream_end: {
        if (!out) return std::optional<SourceText>();
        if (auto r = apply(text.size(), 0); !r) return std::unexpected(r.error());
        if (over_budget) return std::optional<SourceText>();
        if (auto r = append_source_text(*out, text.substr(copied)); !r)
          return std::unexpected(r.error());
        return std::optional<SourceText>(std::move(*out));
      }
      default:
        break;
    }
    if (over_budget) return std::optional<SourceText>();
  }
}

}  // namespace vantrell::core
