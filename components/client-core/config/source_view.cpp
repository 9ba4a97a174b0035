#include "client-core/config/source_view.hpp"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <vector>

#include "client-core/codec/utf8.hpp"
#include "client-core/config/source_mask.hpp"
#include "client-core/storage/hash.hpp"

namespace vantrell::core {

namespace {

constexpr char kSavedYamlTooLarge[] = "已保存的 YAML 超过大小限制";
constexpr char kSavedYamlNotUtf8[] = "已保存的 YAML 编码无效";
constexpr char kPositionInvalid[] = "源码位置无效";
constexpr std::size_t kFindWindow = 0x6000;  // 24 KiB of context before a hit
constexpr std::size_t kContextBreaks = 7;    // six lines above the hit's line

std::size_t forward_to_boundary(std::string_view text, std::size_t offset) {
  while (!is_character_boundary(text, offset))
    ++offset;
  return offset;
}

std::size_t count_line_feeds(std::string_view text) {
  std::size_t count = 0;
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const void* hit = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
    if (!hit) break;
    ++count;
    p = static_cast<const char*>(hit) + 1;
  }
  return count;
}

// The offset just past the `n`th line feed at or after `from`; none when the
// text holds fewer.
std::optional<std::size_t> after_nth_line_feed(std::string_view text, std::size_t from,
                                               std::size_t n) {
  std::size_t at = from;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t hit = text.find('\n', at);
    if (hit == std::string_view::npos) return std::nullopt;
    at = hit + 1;
  }
  return at;
}

Result<std::size_t> checked_offset(std::string_view text, std::uint64_t offset) {
  if (offset > text.size() || !is_character_boundary(text, static_cast<std::size_t>(offset)))
    return fail(kPositionInvalid);
  return static_cast<std::size_t>(offset);
}

SourcePageLocation forward_page(std::string_view text, std::size_t start,
                                std::optional<std::pair<std::size_t, std::size_t>> selection,
                                std::optional<SourceMatches> matches) {
  const std::size_t n = text.size();
  std::size_t candidate = std::min(start + kSourcePageBytes, n);
  while (candidate > start && !is_character_boundary(text, candidate))
    --candidate;
  const std::string_view span = text.substr(start, candidate - start);
  std::size_t end = n;
  if (auto past = after_nth_line_feed(span, 0, kSourcePageLines)) {
    end = start + *past;
  } else if (candidate < n) {
    const std::size_t last = span.rfind('\n');
    end = last == std::string_view::npos ? candidate : start + last + 1;
  }
  if (selection && selection->second > end) end = selection->second;
  return SourcePageLocation{selection, start, end, matches};
}

SourcePageLocation page_before(std::string_view text, std::size_t offset) {
  const std::size_t window =
      forward_to_boundary(text, offset > kSourcePageBytes ? offset - kSourcePageBytes : 0);
  // A line feed just before the offset ends the page's last line: it does
  // not count.
  std::size_t scan_end = offset;
  if (scan_end > window && text[scan_end - 1] == '\n') --scan_end;
  std::size_t counted = 0;
  std::size_t at = scan_end;
  while (at > window) {
    const std::size_t hit = text.rfind('\n', at - 1);
    if (hit == std::string_view::npos || hit < window) break;
    if (++counted == kSourcePageLines) return SourcePageLocation{std::nullopt, hit + 1, offset, {}};
    at = hit;
  }
  std::size_t start = 0;
  if (window > 0) {
    const std::size_t first = text.find('\n', window);
    // The line feed just before the offset would give an empty page.
    start = (first == std::string_view::npos || first + 1 >= offset) ? window : first + 1;
  }
  return SourcePageLocation{std::nullopt, start, offset, {}};
}

std::size_t context_start(std::string_view text, std::size_t hit) {
  const std::size_t window = forward_to_boundary(text, hit > kFindWindow ? hit - kFindWindow : 0);
  std::size_t start = window;
  std::size_t at = hit;
  for (std::size_t found = 0; found < kContextBreaks && at > window; ++found) {
    const std::size_t lf = text.rfind('\n', at - 1);
    if (lf == std::string_view::npos || lf < window) break;
    start = lf + 1;
    at = lf;
  }
  return start;
}

}  // namespace

bool is_character_boundary(std::string_view text, std::size_t offset) {
  return offset >= text.size() || (static_cast<unsigned char>(text[offset]) & 0xC0) != 0x80;
}

Result<void> check_source_cancel(const SourceCancel& cancel) {
  if (cancel && cancel()) return fail(kSourceCancelled);
  return {};
}

// --- SourceText ------------------------------------------------------------------------

SourceText::SourceText(SourceText&& other) noexcept
    : heap_(std::move(other.heap_)),
      map_(std::exchange(other.map_, nullptr)),
      used_(std::exchange(other.used_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {
  other.heap_.clear();
}

SourceText& SourceText::operator=(SourceText&& other) noexcept {
  if (this != &other) {
    unmap();
    heap_ = std::move(other.heap_);
    other.heap_.clear();
    map_ = std::exchange(other.map_, nullptr);
    used_ = std::exchange(other.used_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
  }
  return *this;
}

SourceText::~SourceText() {
  unmap();
}

void SourceText::unmap() {
  if (map_) ::munmap(map_, capacity_);
  map_ = nullptr;
  used_ = 0;
  capacity_ = 0;
}

Result<void> SourceText::map(std::size_t capacity) {
  void* fresh =
      ::mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (fresh == MAP_FAILED) return std::unexpected(Error::from_errno(errno));
  const std::string_view old = bytes();
  if (!old.empty()) std::memcpy(fresh, old.data(), old.size());
  const std::size_t length = old.size();
  unmap();
  heap_ = std::string();
  map_ = fresh;
  used_ = length;
  capacity_ = capacity;
  return {};
}

Result<std::string_view> SourceText::text() const {
  const std::string_view all = bytes();
  if (!codec::is_valid_utf8(all)) return fail(kSavedYamlNotUtf8);
  return all;
}

Result<SourceText> new_source_text(std::size_t capacity) {
  SourceText text;
  if (capacity < kSourceMapThreshold) {
    text.heap_.reserve(capacity);
  } else if (auto mapped = text.map(capacity); !mapped) {
    return std::unexpected(std::move(mapped.error()));
  }
  return text;
}

Result<void> append_source_text(SourceText& text, std::string_view bytes) {
  const std::size_t length = text.size() + bytes.size();
  if (text.map_ && length <= text.capacity_) {
    if (!bytes.empty())
      std::memcpy(static_cast<char*>(text.map_) + text.used_, bytes.data(), bytes.size());
    text.used_ = length;
    return {};
  }
  if (!text.map_ && length < kSourceMapThreshold) {
    text.heap_.append(bytes);
    return {};
  }
  if (auto mapped = text.map(std::bit_ceil(length)); !mapped) return mapped;
  std::memcpy(static_cast<char*>(text.map_) + text.used_, bytes.data(), bytes.size());
  text.used_ = length;
  return {};
}

// --- reading ---------------------------------------------------------------------------

Result<SavedYaml> read_saved_yaml(const std::filesystem::path& path, bool runtime_file) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (!file.valid())
    return std::unexpected(Error::from_errno(errno).context("无法打开已保存的 YAML"));
  struct stat st {};
  if (::fstat(file.get(), &st) != 0)
    return std::unexpected(Error::from_errno(errno).context("无法打开已保存的 YAML"));
  if (!S_ISREG(st.st_mode)) return fail("已保存的 YAML 不是普通文件");
  const std::uint64_t limit = runtime_file ? kRuntimeYamlLimit : kSavedYamlLimit;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > limit) return fail(kSavedYamlTooLarge);
  return SavedYaml{limit, size, std::move(file)};
}

Result<SourceText> read_source_text(SavedYaml saved, const SourceCancel& cancel) {
  Result<SourceText> text = new_source_text(static_cast<std::size_t>(saved.size));
  if (!text) return text;
  std::vector<char> chunk(kSourceReadChunk);
  const std::uint64_t bound = saved.limit + 1;
  std::uint64_t total = 0;
  while (total < bound) {
    if (auto live = check_source_cancel(cancel); !live) return std::unexpected(live.error());
    const auto want =
        static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), bound - total));
    const ssize_t n = ::read(saved.file.get(), chunk.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(Error::from_errno(errno));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    if (total > saved.limit) return fail(kSavedYamlTooLarge);
    if (auto added =
            append_source_text(*text, std::string_view(chunk.data(), static_cast<std::size_t>(n)));
        !added)
      return std::unexpected(std::move(added.error()));
  }
  return text;
}

// --- pages -----------------------------------------------------------------------------

Result<SourceMatch> find_source_match(std::string_view text, std::string_view query,
                                      std::size_t from, bool previous, const SourceCancel& cancel) {
  SourceMatch out;
  std::optional<std::pair<std::size_t, std::size_t>> first, last, chosen;
  std::uint64_t chosen_ordinal = 0, last_ordinal = 0;
  std::size_t at = 0;
  while (at + query.size() <= text.size()) {
    if (out.total % 4096 == 0) {
      if (auto live = check_source_cancel(cancel); !live) return std::unexpected(live.error());
    }
    const void* hit = ::memmem(text.data() + at, text.size() - at, query.data(), query.size());
    if (!hit) break;
    const auto start = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    const std::pair<std::size_t, std::size_t> range{start, start + query.size()};
    const std::uint64_t ordinal = ++out.total;
    if (!first) first = range;
    if (!previous && !chosen && start >= from) {
      chosen = range;
      chosen_ordinal = ordinal;
    }
    if (previous && start < from) {
      chosen = range;
      chosen_ordinal = ordinal;
    }
    last = range;
    last_ordinal = ordinal;
    at = range.second;
  }
  if (out.total == 0) return out;
  if (!chosen) {
    chosen = previous ? last : first;
    chosen_ordinal = previous ? last_ordinal : 1;
  }
  out.selection = chosen;
  out.current = chosen_ordinal;
  return out;
}

Result<SourcePageLocation> locate_source_page(std::string_view text, const SourcePosition& position,
                                              const SourceCancel& cancel) {
  if (const auto* from = std::get_if<source_position::From>(&position)) {
    Result<std::size_t> start = checked_offset(text, from->offset);
    if (!start) return std::unexpected(std::move(start.error()));
    return forward_page(text, *start, std::nullopt, std::nullopt);
  }
  if (const auto* line = std::get_if<source_position::Line>(&position)) {
    if (line->line == 0) return fail("行号必须大于零");
    std::size_t start = 0;
    if (line->line > 1) {
      if (line->line - 1 > text.size()) return fail("行号超出源码范围");
      auto past = after_nth_line_feed(text, 0, static_cast<std::size_t>(line->line - 1));
      if (!past) return fail("行号超出源码范围");
      start = *past;
    }
    return forward_page(text, start, std::nullopt, std::nullopt);
  }
  if (const auto* before = std::get_if<source_position::Before>(&position)) {
    Result<std::size_t> end = checked_offset(text, before->offset);
    if (!end) return std::unexpected(std::move(end.error()));
    return page_before(text, *end);
  }
  const auto& find = std::get<source_position::Find>(position);
  Result<std::size_t> from = checked_offset(text, find.from);
  if (!from) return std::unexpected(std::move(from.error()));
  if (find.query.empty() || find.query.size() > kSourceQueryLimit ||
      find.query.find_first_of("\r\n") != std::string::npos)
    return fail("请输入不超过 512 字节的单行搜索词");
  Result<SourceMatch> match = find_source_match(text, find.query, *from, find.previous, cancel);
  if (!match) return std::unexpected(std::move(match.error()));
  if (!match->selection) return SourcePageLocation{std::nullopt, *from, *from, SourceMatches{0, 0}};
  return forward_page(text, context_start(text, match->selection->first), match->selection,
                      SourceMatches{match->current, match->total});
}

Result<SourcePage> build_source_page(std::string_view text, std::string_view secret,
                                     const SourceRequest& request, bool applied,
                                     const SourceCancel& cancel) {
  if (auto live = check_source_cancel(cancel); !live) return std::unexpected(live.error());
  if (text.size() > kSourceTextLimit) return fail("运行 YAML 超过大小限制");

  std::string_view shown = text;
  std::optional<SourceText> indented;
  if (request.view == SourceView::runtime) {
    Result<std::optional<SourceText>> changed = indent_block_sequences(shown, cancel);
    if (!changed) return std::unexpected(std::move(changed.error()));
    if (*changed) {
      indented = std::move(**changed);
      shown = indented->bytes();
    }
  }
  const bool reveal = request.view == SourceView::original_revealed || request.show_credentials;
  Result<std::optional<SourceText>> masked = mask_source(shown, secret, reveal, cancel);
  if (!masked) return std::unexpected(std::move(masked.error()));
  std::optional<SourceText> rewritten;
  if (*masked) {
    rewritten = std::move(**masked);
    shown = rewritten->bytes();
  }
  if ((indented || rewritten) && !codec::is_valid_utf8(shown))
    return fail("无法安全遮盖此 YAML 源码");
  if (auto live = check_source_cancel(cancel); !live) return std::unexpected(live.error());

  std::string revision = sha256_hex(shown);
  if (request.revision && *request.revision != revision) return fail("源码已变化，请重新打开");

  Result<SourcePageLocation> location = locate_source_page(shown, request.position, cancel);
  if (!location) return std::unexpected(std::move(location.error()));

  SourcePage page;
  page.first_line = count_line_feeds(shown.substr(0, location->start)) + 1;
  page.text.assign(shown.substr(location->start, location->end - location->start));
  page.start = location->start;
  page.end = location->end;
  page.total = shown.size();
  page.revision = std::move(revision);
  page.applied = applied;
  if (location->selection) {
    page.selected =
        std::pair<std::uint64_t, std::uint64_t>{location->selection->first - location->start,
                                                location->selection->second - location->start};
  }
  page.matches = location->matches;
  page.match_missing = location->matches && location->matches->total == 0;
  return page;
}

}  // namespace vantrell::core
