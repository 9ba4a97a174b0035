#pragma once

// The YAML event parser: libyaml's event stream over UTF-8 text, with every
// mark given as a byte offset into that text (libyaml itself counts
// characters) besides its line and column.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "client-core/error/error.hpp"

namespace vantrell::core {

// A place in the text. `offset` counts bytes from the start of the text;
// `line` and `column` count from 1, the column in characters. A mark whose
// line is 0 means "no position".
struct YamlMark {
  std::size_t offset = 0;
  std::size_t line = 0;
  std::size_t column = 0;

  friend bool operator==(const YamlMark&, const YamlMark&) = default;
};

// How a scalar is written. `any` is the style of strings made in code: the
// writer picks the plainest form that reads back as the same string.
enum class YamlScalarStyle : std::uint8_t {
  any,
  plain,
  single_quoted,
  double_quoted,
  literal,
  folded,
};

// A failed YAML read: libyaml's problem (and its context, when it gives one)
// or one of the reader's own refusals. Errors found in a record read from
// YAML use the codec's texts ("unknown field `x`, expected ...").
struct YamlReadError {
  std::string message;
  YamlMark mark;
  std::string context;
  YamlMark context_mark;

  YamlReadError() = default;
  explicit YamlReadError(std::string message, YamlMark mark = {})
      : message(std::move(message)), mark(mark) {}

  bool has_position() const { return mark.line != 0; }
  // "MESSAGE at line L column C", followed by ", CONTEXT at line L column C"
  // when libyaml named a context elsewhere.
  std::string text() const;
  // An Error whose message is text() and whose payload is this error, so that
  // callers further out can still find the position.
  Error to_error() const;

  friend bool operator==(const YamlReadError&, const YamlReadError&) = default;
};

enum class YamlEventKind : std::uint8_t {
  stream_start,
  stream_end,
  document_start,
  document_end,
  alias,
  scalar,
  sequence_start,
  sequence_end,
  mapping_start,
  mapping_end,
};

// A place as libyaml gives it: the character index from the start of the
// text (after a byte order mark), line and column from 0.
struct YamlRawMark {
  std::size_t index = 0;
  std::size_t line = 0;
  std::size_t column = 0;
};

template <class Text, class Mark>
struct BasicYamlEvent {
  YamlEventKind kind = YamlEventKind::stream_start;
  Mark start;
  Mark end;
  // The node's anchor, or for an alias the name of the anchor it refers to.
  Text anchor;
  // The node's tag as resolved by libyaml ("tag:yaml.org,2002:str", "!local");
  // empty when none was written.
  Text tag;
  // Scalars: the value and how it was written.
  Text value;
  YamlScalarStyle style = YamlScalarStyle::any;
  // Sequence and mapping starts: written in flow style ("[...]", "{...}").
  bool flow = false;
};

// An event with its own copies of the texts and its marks as byte offsets.
using YamlEvent = BasicYamlEvent<std::string, YamlMark>;

// An event whose texts point into the parser: valid until the parser reads
// the next event. The reader takes scalars from here straight into its
// values, and turns a mark into a byte offset (YamlEventParser::mark_of)
// only where it reports an error: that walks the text.
using YamlEventRef = BasicYamlEvent<std::string_view, YamlRawMark>;

class YamlEventParser {
 public:
  // A parser over `text`, read as UTF-8 whatever its first bytes say; the
  // text must outlive the parser. Fails only when libyaml cannot be set up.
  static std::expected<YamlEventParser, YamlReadError> open(std::string_view text);

  YamlEventParser(YamlEventParser&&) noexcept;
  YamlEventParser& operator=(YamlEventParser&&) noexcept;
  ~YamlEventParser();

  // Reads the next event into `event` (its strings are reused). After a
  // failure every further call fails the same way; after the stream end every
  // further call yields the stream end again.
  std::expected<void, YamlReadError> next(YamlEvent& event);
  // The same without copying the event's texts or converting its marks.
  std::expected<void, YamlReadError> next(YamlEventRef& event);

  // A mark of an event of this parser, with its byte offset. Marks near the
  // last one converted are quickest.
  YamlMark mark_of(const YamlRawMark& mark);

 private:
  struct State;
  explicit YamlEventParser(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace vantrell::core
