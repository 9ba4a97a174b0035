#pragma once

// Internals shared by the YAML reader and the YAML record reader: the log of
// node events that aliases are replayed from, and the tree builder.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "client-core/yaml/yaml_events.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core::yaml {

// Thrown inside the reader and turned into a returned error at its entry.
struct ReadFailure {
  YamlReadError error;
};

[[noreturn]] void fail(std::string message, const YamlMark& mark);

inline bool is_collection_start(YamlEventKind k) {
  return k == YamlEventKind::sequence_start || k == YamlEventKind::mapping_start;
}
inline bool is_collection_end(YamlEventKind k) {
  return k == YamlEventKind::sequence_end || k == YamlEventKind::mapping_end;
}

inline constexpr std::size_t kNoTarget = static_cast<std::size_t>(-1);

// Where an event starts. Events straight from the parser keep libyaml's
// character index and are given a byte offset only when asked (an error);
// logged events carry their converted mark.
class LazyMark {
 public:
  LazyMark() = default;
  LazyMark(const YamlMark& mark) : place_{mark.offset, mark.line, mark.column} {}
  LazyMark(YamlEventParser& parser, const YamlRawMark& raw) : parser_(&parser), place_(raw) {}

  YamlMark get() const {
    if (parser_) return parser_->mark_of(place_);
    return YamlMark{place_.index, place_.line, place_.column};
  }

 private:
  // With a parser, libyaml's mark; without one, the converted mark (its
  // byte offset in `index`).
  YamlEventParser* parser_ = nullptr;
  YamlRawMark place_;
};

// One node event as the builder and the record reader see it. The strings
// stay valid until the next event is read (from a complete log: as long as
// the log); the mark as long as the parser.
struct EventView {
  YamlEventKind kind = YamlEventKind::scalar;
  YamlScalarStyle style = YamlScalarStyle::any;
  std::string_view anchor;
  std::string_view tag;
  std::string_view value;
  LazyMark start;
  // Aliases: the log index of the first event of the node they stand for.
  std::size_t alias_target = kNoTarget;
};

// Node events kept for replay, in document order.
class EventLog {
 public:
  std::size_t append(const YamlEventRef& e, const YamlMark& start, std::size_t alias_target);
  void append_null(const YamlMark& at);
  EventView view(std::size_t i) const;
  std::size_t size() const { return events_.size(); }

 private:
  struct Stored {
    YamlEventKind kind;
    YamlScalarStyle style;
    std::uint32_t anchor_size;
    std::uint32_t tag_size;
    std::size_t value_size;
    std::size_t text;  // anchor, tag and value, one after the other in `arena_`
    std::size_t alias_target;
    YamlMark start;
  };
  std::vector<Stored> events_;
  std::string arena_;
};

// What aliases have cost so far in one read.
struct Budget {
  std::size_t alias_uses = 0;
  std::size_t alias_nodes = 0;
  std::size_t alias_bytes = 0;
  // Greater than 0 while an alias is being replayed.
  std::size_t replaying = 0;
};

// Counts one use of an alias (fails beyond the limit).
void count_alias_use(Budget& budget, const LazyMark& at);
// Counts one node made by replaying an alias, with the bytes of its text
// (fails beyond either limit).
void count_replayed_node(Budget& budget, const LazyMark& at, std::size_t text_bytes);

// Reads the one document of `text` and logs all of its node events; an empty
// text logs a single null scalar unless the options refuse it.
std::expected<EventLog, YamlReadError> load_yaml_document(std::string_view text,
                                                          const YamlReadOptions& options);

// Builds the node whose first event is at `position` of a complete log and
// moves `position` past it. Throws ReadFailure.
YamlValue build_from_log(const EventLog& log, std::size_t& position, std::size_t depth,
                         const YamlReadOptions& options, Budget& budget);

// "proxies", "123", "null", "[...]": a key as the duplicate-key message names it.
std::string describe_key(const YamlValue& key);

}  // namespace vantrell::core::yaml
