#pragma once

// The YAML source view: one page of a profile's saved YAML, of the same text
// with credentials shown, or of the runtime configuration, cut from the whole
// text after the text has been re-indented (runtime view) and masked
// (source_mask.hpp). Every request reads and processes the whole text again;
// the page carries the revision (SHA-256) of the text shown, so that a client
// notices when it changed between two pages.
//
// The request (`SourceRequest`: profile, `SourceView`, credentials flag,
// `SourcePosition`, revision) and the page (`SourcePage` with its
// `SourceMatches`) are written with every field, an unset one as null.
//
// Everything here is synchronous and blocks (file reads, hashing, YAML
// events): it runs on the blocking pool. Long steps look at the request's
// cancellation flag at fixed points and then end with "源码请求已取消".

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <variant>

#include "client-core/codec/json.hpp"
#include "client-core/error/error.hpp"
#include "client-core/storage/file_descriptor.hpp"

namespace vantrell::core {

// The saved YAML, the saved YAML with its credentials shown, the running
// configuration.
enum class SourceView : std::uint8_t { original, original_revealed, runtime };

namespace source_position {
struct From {
  std::uint64_t offset = 0;
  friend bool operator==(const From&, const From&) = default;
};
struct Before {
  std::uint64_t offset = 0;
  friend bool operator==(const Before&, const Before&) = default;
};
struct Line {
  std::uint64_t line = 0;
  friend bool operator==(const Line&, const Line&) = default;
};
struct Find {
  std::string query;
  std::uint64_t from = 0;
  bool previous = false;  // towards the start
  friend bool operator==(const Find&, const Find&) = default;
};
}  // namespace source_position

// Written as a one-member object: {"from":120}, {"line":37},
// {"find":{"query":"dns","from":0,"previous":false}}.
using SourcePosition = std::variant<source_position::From, source_position::Before,
                                    source_position::Line, source_position::Find>;

// JSON name "Request".
struct SourceRequest {
  std::string profile;
  SourceView view = SourceView::original;
  bool show_credentials = false;
  SourcePosition position;
  std::optional<std::string> revision;  // unset on a first request

  friend bool operator==(const SourceRequest&, const SourceRequest&) = default;
};

// Hit counts of a search. JSON name "Matches".
struct SourceMatches {
  std::uint64_t current = 0;  // 1-based ordinal of the selected hit; 0 without one
  std::uint64_t total = 0;
  friend bool operator==(const SourceMatches&, const SourceMatches&) = default;
};

// One page of the shown text; offsets are bytes. JSON name "Page".
struct SourcePage {
  std::string text;
  std::uint64_t start = 0;       // of the page in the whole shown text
  std::uint64_t end = 0;         // just past the page
  std::uint64_t total = 0;       // length of the whole shown text
  std::uint64_t first_line = 0;  // 1 + line feeds before `start`
  std::string revision;          // SHA-256 of the whole shown text, lower-case hex
  bool applied = false;          // the text is the configuration the running core uses
  // The selected search hit, relative to `text`.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> selected;
  bool match_missing = false;  // a search that found nothing at all
  std::optional<SourceMatches> matches;
  friend bool operator==(const SourcePage&, const SourcePage&) = default;
};

inline constexpr std::uint64_t kSavedYamlLimit = 10485760;    // a saved profile
inline constexpr std::uint64_t kRuntimeYamlLimit = 67108864;  // runtime/config.yaml
inline constexpr std::uint64_t kSourceTextLimit = 67108864;   // any text a page is cut from
inline constexpr std::size_t kSourcePageBytes = 0xC000;       // 48 KiB
inline constexpr std::size_t kSourcePageLines = 512;
inline constexpr std::size_t kSourceQueryLimit = 512;
inline constexpr std::size_t kSourceReadChunk = 32768;
// From this size on a SourceText lives in an anonymous memory map.
inline constexpr std::size_t kSourceMapThreshold = 131072;

inline constexpr char kSourceCancelled[] = "源码请求已取消";

// The request's cancellation flag: true once the requester has gone. Empty:
// never cancelled. Read, never written, here; may be called from any thread.
using SourceCancel = std::function<bool()>;

// Whether `offset` (at most the text's length) starts a UTF-8 character.
bool is_character_boundary(std::string_view text, std::size_t offset);

// "源码请求已取消" when the flag is set.
Result<void> check_source_cancel(const SourceCancel& cancel);

// A growable byte buffer for texts of up to 64 MiB: a heap buffer below
// 128 KiB, above that an anonymous read-write memory map that grows by powers
// of two, so that large texts are never copied by a reallocation of the heap.
class SourceText {
 public:
  SourceText() = default;
  SourceText(SourceText&& other) noexcept;
  SourceText& operator=(SourceText&& other) noexcept;
  SourceText(const SourceText&) = delete;
  SourceText& operator=(const SourceText&) = delete;
  ~SourceText();

  std::size_t size() const { return map_ ? used_ : heap_.size(); }
  std::string_view bytes() const {
    return map_ ? std::string_view(static_cast<const char*>(map_), used_) : std::string_view(heap_);
  }
  bool mapped() const { return map_ != nullptr; }
  // The bytes as text; "已保存的 YAML 编码无效" when they are not UTF-8.
  Result<std::string_view> text() const;

 private:
  friend Result<SourceText> new_source_text(std::size_t capacity);
  friend Result<void> append_source_text(SourceText& text, std::string_view bytes);
  Result<void> map(std::size_t capacity);
  void unmap();

  std::string heap_;
  void* map_ = nullptr;
  std::size_t used_ = 0;
  std::size_t capacity_ = 0;
};

// An empty text with room for `capacity` bytes: a heap buffer below 128 KiB,
// else a memory map of exactly that size (its failure is the system error).
Result<SourceText> new_source_text(std::size_t capacity);
// Appends `bytes`; a heap buffer that would pass 131071 bytes, or a full map,
// moves into a new map of the new length rounded up to a power of two.
Result<void> append_source_text(SourceText& text, std::string_view bytes);

// A saved YAML file opened for the view, with its size when opened and the
// limit it is read with.
struct SavedYaml {
  std::uint64_t limit = 0;
  std::uint64_t size = 0;
  FileDescriptor file;
};

// Opens `path` for reading ("无法打开已保存的 YAML" over the system error),
// requires a regular file ("已保存的 YAML 不是普通文件") and at most 64 MiB
// for the runtime configuration (`runtime_file`), else 10 MiB ("已保存的 YAML
// 超过大小限制"). The open does not wait for a writer (a FIFO put in place of
// the file is refused, not waited on).
Result<SavedYaml> read_saved_yaml(const std::filesystem::path& path, bool runtime_file);

// Reads the opened file in 32 KiB chunks through one reused buffer, looking
// at the flag before every chunk, and never more than limit + 1 bytes: a file
// grown past its limit gives "已保存的 YAML 超过大小限制". Closes the file.
Result<SourceText> read_source_text(SavedYaml saved, const SourceCancel& cancel);

// Where a page lies in the whole text, offsets absolute.
struct SourcePageLocation {
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  std::size_t start = 0;
  std::size_t end = 0;
  std::optional<SourceMatches> matches;
};

// A search's selected hit [start, end) with its ordinal, and the number of
// hits; no selection when there is none.
struct SourceMatch {
  std::optional<std::pair<std::size_t, std::size_t>> selection;
  std::uint64_t current = 0;
  std::uint64_t total = 0;
};

// Every non-overlapping, case-sensitive occurrence of `query`, left to right;
// selects the first at or after `from` (wrapping to the first of the text),
// or with `previous` the last before `from` (wrapping to the last).
Result<SourceMatch> find_source_match(std::string_view text, std::string_view query,
                                      std::size_t from, bool previous, const SourceCancel& cancel);

// The page for a position: "源码位置无效", "行号必须大于零", "行号超出源码范围",
// "请输入不超过 512 字节的单行搜索词".
Result<SourcePageLocation> locate_source_page(std::string_view text, const SourcePosition& position,
                                              const SourceCancel& cancel);

// The whole request on a text already read (valid UTF-8): re-indentation for
// the runtime view, masking (credentials, or only the controller `secret`
// when the view reveals them), the revision check ("源码已变化，请重新打开"),
// then the page. "运行 YAML 超过大小限制" for a text over 64 MiB.
Result<SourcePage> build_source_page(std::string_view text, std::string_view secret,
                                     const SourceRequest& request, bool applied,
                                     const SourceCancel& cancel);

}  // namespace vantrell::core

namespace vantrell::core::codec {

template <>
struct EnumDescription<SourceView> {
  static constexpr std::string_view name = "View";
  static constexpr std::array<std::string_view, 3> spellings{"original", "original-revealed",
                                                             "runtime"};
};

template <>
struct RecordDescription<source_position::Find> {
  using F = source_position::Find;
  static constexpr std::string_view name = "Position::Find";
  static constexpr auto fields =
      std::make_tuple(field<&F::query>("query"), field<&F::from, CountKind>("from"),
                      field<&F::previous>("previous").defaulted());
};

template <>
struct UnionDescription<SourcePosition> {
  static constexpr std::string_view name = "Position";
  static constexpr UnionForm form = UnionForm::external;
  static constexpr auto variants = std::make_tuple(
      NewtypeVariant<source_position::From, &source_position::From::offset, CountKind>{"from"},
      NewtypeVariant<source_position::Before, &source_position::Before::offset, CountKind>{
          "before"},
      NewtypeVariant<source_position::Line, &source_position::Line::line, CountKind>{"line"},
      struct_variant<source_position::Find>("find"));
};

template <>
struct RecordDescription<SourceRequest> {
  using R = SourceRequest;
  static constexpr std::string_view name = "Request";
  static constexpr auto fields =
      std::make_tuple(field<&R::profile>("profile"), field<&R::view>("view"),
                      field<&R::show_credentials>("show_credentials").defaulted(),
                      field<&R::position>("position"), field<&R::revision>("revision"));
};

template <>
struct RecordDescription<SourceMatches> {
  using M = SourceMatches;
  static constexpr std::string_view name = "Matches";
  static constexpr auto fields = std::make_tuple(field<&M::current, CountKind>("current"),
                                                 field<&M::total, CountKind>("total"));
};

template <>
struct RecordDescription<SourcePage> {
  using P = SourcePage;
  using Span = OptionalKind<PairKind<CountKind, CountKind>>;
  static constexpr std::string_view name = "Page";
  static constexpr auto fields = std::make_tuple(
      field<&P::text>("text"), field<&P::start, CountKind>("start"),
      field<&P::end, CountKind>("end"), field<&P::total, CountKind>("total"),
      field<&P::first_line, CountKind>("first_line"), field<&P::revision>("revision"),
      field<&P::applied>("applied"), field<&P::selected, Span>("selected"),
      field<&P::match_missing>("match_missing"), field<&P::matches>("matches"));
};

}  // namespace vantrell::core::codec
