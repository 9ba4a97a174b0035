#include "client-core/yaml/yaml_reader.hpp"

#include <fmt/format.h>

#include <unordered_map>
#include <utility>

#include "client-core/yaml/yaml_document.hpp"
#include "client-core/yaml/yaml_scalar.hpp"

namespace vantrell::core {
namespace yaml {

void fail(std::string message, const YamlMark& mark) {
  throw ReadFailure{YamlReadError(std::move(message), mark)};
}

void count_alias_use(Budget& budget, const LazyMark& at) {
  if (++budget.alias_uses > kYamlMaxAliasUses) {
    fail(fmt::format("repetition limit exceeded: more than {} alias uses", kYamlMaxAliasUses),
         at.get());
  }
}

void count_replayed_node(Budget& budget, const LazyMark& at, std::size_t text_bytes) {
  if (++budget.alias_nodes > kYamlMaxAliasNodes) {
    fail(fmt::format("repetition limit exceeded: aliases stand for more than {} nodes",
                     kYamlMaxAliasNodes),
         at.get());
  }
  budget.alias_bytes += text_bytes;
  if (budget.alias_bytes > kYamlMaxAliasBytes) {
    fail(fmt::format("repetition limit exceeded: aliases stand for more than {} MiB of text",
                     kYamlMaxAliasBytes / (1024 * 1024)),
         at.get());
  }
}

std::string describe_key(const YamlValue& key) {
  switch (key.kind()) {
    case YamlValue::Kind::null:
      return "null";
    case YamlValue::Kind::boolean:
      return key.as_bool() ? "true" : "false";
    case YamlValue::Kind::integer:
      if (auto u = key.as_u64()) return fmt::format("{}", *u);
      return fmt::format("{}", *key.as_i64());
    case YamlValue::Kind::floating:
      return format_float(key.as_float());
    case YamlValue::Kind::string:
      return key.as_string();
    default:
      return fmt::format("<{}>", yaml_kind_name(key.kind()));
  }
}

// --- event log ------------------------------------------------------------------

std::size_t EventLog::append(const YamlEventRef& e, const YamlMark& start,
                             std::size_t alias_target) {
  Stored s{
      .kind = e.kind,
      .style = e.style,
      .anchor_size = static_cast<std::uint32_t>(e.anchor.size()),
      .tag_size = static_cast<std::uint32_t>(e.tag.size()),
      .value_size = e.value.size(),
      .text = arena_.size(),
      .alias_target = alias_target,
      .start = start,
  };
  arena_ += e.anchor;
  arena_ += e.tag;
  arena_ += e.value;
  events_.push_back(s);
  return events_.size() - 1;
}

void EventLog::append_null(const YamlMark& at) {
  YamlEventRef e;
  e.kind = YamlEventKind::scalar;
  e.style = YamlScalarStyle::plain;
  append(e, at, kNoTarget);
}

EventView EventLog::view(std::size_t i) const {
  const Stored& s = events_[i];
  std::string_view text(arena_);
  return EventView{
      .kind = s.kind,
      .style = s.style,
      .anchor = text.substr(s.text, s.anchor_size),
      .tag = text.substr(s.text + s.anchor_size, s.tag_size),
      .value = text.substr(s.text + s.anchor_size + s.tag_size, s.value_size),
      .start = s.start,
      .alias_target = s.alias_target,
  };
}

namespace {

// --- sources of events ---------------------------------------------------------------

// Events straight from the parser. Node events are logged while an anchored
// node is open (or always, for a whole-document log), so that aliases can be
// replayed; each alias is resolved to the most recent anchor of its name.
class LiveSource {
 public:
  LiveSource(YamlEventParser& parser, EventLog& log, bool log_all)
      : parser_(parser), log_(log), log_all_(log_all) {}

  EventView next() {
    if (auto r = parser_.next(event_); !r) throw ReadFailure{std::move(r.error())};
    const YamlEventKind k = event_.kind;
    const bool node = k == YamlEventKind::alias || k == YamlEventKind::scalar ||
                      is_collection_start(k) || is_collection_end(k);
    if (!node) {
      EventView other;
      other.kind = k;
      other.start = LazyMark(parser_, event_.start);
      return other;
    }

    std::size_t target = kNoTarget;
    if (k == YamlEventKind::alias) {
      auto it = anchors_.find(std::string(event_.anchor));
      if (it == anchors_.end()) {
        fail(fmt::format("found undefined alias `{}`", event_.anchor), mark());
      }
      if (!it->second.closed) {
        fail(fmt::format("found recursive alias `{}`", event_.anchor), mark());
      }
      target = it->second.index;
    }
    const bool anchored = k != YamlEventKind::alias && !event_.anchor.empty();
    std::size_t index = kNoTarget;
    if (log_all_ || !open_.empty() || anchored) index = log_.append(event_, mark(), target);
    if (anchored) {
      anchors_[std::string(event_.anchor)] = Definition{index, k == YamlEventKind::scalar};
    }
    if (is_collection_start(k)) {
      ++level_;
      if (anchored) open_.push_back(Open{std::string(event_.anchor), index, level_});
    } else if (is_collection_end(k)) {
      if (!open_.empty() && open_.back().level == level_) {
        auto it = anchors_.find(open_.back().name);
        if (it != anchors_.end() && it->second.index == open_.back().index) {
          it->second.closed = true;
        }
        open_.pop_back();
      }
      --level_;
    }
    if (index != kNoTarget) return log_.view(index);
    return EventView{
        .kind = k,
        .style = event_.style,
        .anchor = event_.anchor,
        .tag = event_.tag,
        .value = event_.value,
        .start = LazyMark(parser_, event_.start),
        .alias_target = target,
    };
  }

 private:
  YamlMark mark() { return parser_.mark_of(event_.start); }

  struct Definition {
    std::size_t index;
    bool closed;  // an alias to a node that is still open would contain itself
  };
  struct Open {
    std::string name;
    std::size_t index;
    std::size_t level;
  };

  YamlEventParser& parser_;
  EventLog& log_;
  bool log_all_;
  YamlEventRef event_;
  std::unordered_map<std::string, Definition> anchors_;
  std::vector<Open> open_;
  std::size_t level_ = 0;
};

// Events of a log, from a given position.
struct LogCursor {
  const EventLog& log;
  std::size_t position;

  EventView next() {
    if (position >= log.size()) fail("unexpected end of the YAML document", {});
    return log.view(position++);
  }
};

// --- the tree builder ---------------------------------------------------------------

template <class Source>
class Builder {
 public:
  Builder(Source& source, const EventLog& log, const YamlReadOptions& options, Budget& budget)
      : source_(source), log_(log), options_(options), budget_(budget) {}

  // The node whose first event is `first`; `depth` counts the collections
  // around it.
  YamlValue node(const EventView& first, std::size_t depth) {
    switch (first.kind) {
      case YamlEventKind::scalar: {
        count(first.start, first.value.size());
        // Untagged scalars, nearly all of them, need no check that can fail.
        if (first.tag.empty()) {
          if (first.style == YamlScalarStyle::plain) return resolve_plain(first.value);
          return YamlValue(std::string(first.value), first.style);
        }
        auto value = resolve_scalar(first.value, first.tag, first.style);
        if (!value) fail(std::move(value.error()), first.start.get());
        return std::move(*value);
      }
      case YamlEventKind::alias:
        return replay(first, depth);
      case YamlEventKind::sequence_start:
        return sequence(first, depth);
      case YamlEventKind::mapping_start:
        return mapping(first, depth);
      default:
        fail("unexpected YAML event", first.start.get());
    }
  }

 private:
  void count(const LazyMark& at, std::size_t text_bytes) {
    if (budget_.replaying) count_replayed_node(budget_, at, text_bytes);
  }

  void enter(std::size_t depth, const LazyMark& at) {
    if (depth + 1 > kYamlMaxDepth) fail("recursion limit exceeded", at.get());
  }

  static YamlValue wrap(std::string tag, YamlValue value, bool is_mapping, const LazyMark& at) {
    switch (classify_collection_tag(tag, is_mapping)) {
      case CollectionTag::none:
        return value;
      case CollectionTag::keep:
        return YamlValue(YamlTagged(std::move(tag), std::move(value)));
      case CollectionTag::invalid:
        break;
    }
    fail(fmt::format("tag {} cannot be used on a {}", short_tag(tag),
                     is_mapping ? "mapping" : "sequence"),
         at.get());
  }

  YamlValue sequence(const EventView& first, std::size_t depth) {
    enter(depth, first.start);
    count(first.start, 0);
    std::string tag(first.tag);
    const LazyMark at = first.start;
    // Items gather on a stack that every open sequence shares, so that each
    // sequence is allocated once, at its final size.
    const std::size_t base = items_.size();
    for (;;) {
      EventView e = source_.next();
      if (e.kind == YamlEventKind::sequence_end) break;
      YamlValue item = node(e, depth + 1);
      items_.push_back(std::move(item));
    }
    YamlSequence items(std::make_move_iterator(items_.begin() + static_cast<std::ptrdiff_t>(base)),
                       std::make_move_iterator(items_.end()));
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(base), items_.end());
    return wrap(std::move(tag), YamlValue(std::move(items)), false, at);
  }

  // A merge key as the core takes one: "<<" written plain, untagged or with
  // the non-specific tag "!", or "<<" under the tag !!merge in any style.
  static bool is_merge_key(const EventView& e) {
    if (e.kind != YamlEventKind::scalar || e.value != "<<") return false;
    if (e.tag == merge_tag) return true;
    return e.style == YamlScalarStyle::plain && (e.tag.empty() || e.tag == "!");
  }

  // The entry of `key` among the entries gathered since `base`.
  std::optional<std::size_t> gathered(std::size_t base, const YamlValue& key) const {
    if (const std::string* text = key.if_string()) {
      for (std::size_t i = base; i < entries_.size(); ++i) {
        const std::string* other = entries_[i].key.if_string();
        if (other && *other == *text) return i;
      }
      return std::nullopt;
    }
    for (std::size_t i = base; i < entries_.size(); ++i) {
      if (entries_[i].key == key) return i;
    }
    return std::nullopt;
  }

  struct Merge {
    YamlValue value;
    std::size_t position;  // how many entries came before the merge key
    LazyMark mark;
  };

  YamlValue mapping(const EventView& first, std::size_t depth) {
    enter(depth, first.start);
    count(first.start, 0);
    std::string tag(first.tag);
    const LazyMark at = first.start;
    const bool resolve_merges = options_.merge_keys == YamlMergeKeys::resolve;
    const bool refuse_repeats = options_.duplicate_keys == YamlDuplicateKeys::refuse;
    // Entries gather on a shared stack like sequence items, searched from
    // end to end for repeated keys; a mapping that outgrows a short search
    // moves into its own hash-indexed mapping.
    const std::size_t base = entries_.size();
    std::optional<YamlMapping> large;
    std::optional<Merge> merge;
    for (;;) {
      EventView e = source_.next();
      if (e.kind == YamlEventKind::mapping_end) break;
      const LazyMark key_mark = e.start;
      if (resolve_merges && is_merge_key(e)) {
        if (merge) fail("duplicate key `<<`", key_mark.get());
        count(e.start, e.value.size());
        const std::size_t position = large ? large->size() : entries_.size() - base;
        YamlValue value = node(source_.next(), depth + 1);
        merge.emplace(Merge{std::move(value), position, key_mark});
        continue;
      }
      YamlValue key = node(e, depth + 1);
      if (resolve_merges) keep_from_merging(key);
      if (large) {
        if (refuse_repeats) {
          if (large->contains(key)) {
            fail(fmt::format("duplicate key `{}`", describe_key(key)), key_mark.get());
          }
          YamlValue value = node(source_.next(), depth + 1);
          large->append_absent(std::move(key), std::move(value));
        } else {
          YamlValue value = node(source_.next(), depth + 1);
          large->set(std::move(key), std::move(value));
        }
        continue;
      }
      const std::optional<std::size_t> earlier = gathered(base, key);
      if (earlier && refuse_repeats) {
        fail(fmt::format("duplicate key `{}`", describe_key(key)), key_mark.get());
      }
      YamlValue value = node(source_.next(), depth + 1);
      if (earlier) {
        entries_[*earlier].value = std::move(value);
        continue;
      }
      entries_.push_back(YamlEntry{std::move(key), std::move(value)});
      if (entries_.size() - base > linear_search_limit) large.emplace(take_gathered(base));
    }
    YamlMapping entries = large ? std::move(*large) : take_gathered(base);
    if (merge) entries = merged(std::move(entries), std::move(*merge));
    return wrap(std::move(tag), YamlValue(std::move(entries)), true, at);
  }

  YamlMapping take_gathered(std::size_t base) {
    const auto from = entries_.begin() + static_cast<std::ptrdiff_t>(base);
    std::vector<YamlEntry> own(std::make_move_iterator(from),
                               std::make_move_iterator(entries_.end()));
    entries_.erase(from, entries_.end());
    return YamlMapping::from_distinct(std::move(own));
  }

  // A key "<<" that is no merge key (quoted, under !!str, or an alias) is
  // written quoted, so that whoever reads the text does not take it for one.
  static void keep_from_merging(YamlValue& key) {
    if (auto* s = std::get_if<YamlString>(&key.storage()); s && s->text == "<<") {
      if (s->style == YamlScalarStyle::any || s->style == YamlScalarStyle::plain) {
        s->style = YamlScalarStyle::single_quoted;
      }
    }
  }

  static YamlMapping* merged_mapping(YamlValue& v) {
    if (YamlMapping* m = v.if_mapping()) return m;
    if (v.is_tagged()) return v.as_tagged().value().if_mapping();
    return nullptr;
  }

  // The mapping with what its merge key brings in, as the core resolves it:
  // keys given in the mapping itself win over merged ones, and in a list of
  // merges earlier mappings win over later ones. The merged entries stand
  // where the merge key stood.
  static YamlMapping merged(YamlMapping own, Merge merge) {
    std::vector<YamlMapping*> sources;
    bool valid = true;
    if (YamlMapping* m = merged_mapping(merge.value)) {
      sources.push_back(m);
    } else if (YamlSequence* items = merge.value.if_sequence()) {
      for (YamlValue& item : *items) {
        YamlMapping* m = merged_mapping(item);
        valid = valid && m;
        sources.push_back(m);
      }
    } else {
      valid = false;
    }
    if (!valid) {
      fail("the value of a merge key must be a mapping or a sequence of mappings",
           merge.mark.get());
    }
    YamlMapping brought;
    for (YamlMapping* source : sources) {
      for (YamlEntry& entry : source->take_entries()) {
        if (own.contains(entry.key) || brought.contains(entry.key)) continue;
        brought.append_absent(std::move(entry.key), std::move(entry.value));
      }
    }
    if (brought.empty()) return own;
    std::vector<YamlEntry> before = own.take_entries();
    std::vector<YamlEntry> in = brought.take_entries();
    std::vector<YamlEntry> all;
    all.reserve(before.size() + in.size());
    const auto cut = before.begin() + static_cast<std::ptrdiff_t>(merge.position);
    all.insert(all.end(), std::make_move_iterator(before.begin()), std::make_move_iterator(cut));
    all.insert(all.end(), std::make_move_iterator(in.begin()), std::make_move_iterator(in.end()));
    all.insert(all.end(), std::make_move_iterator(cut), std::make_move_iterator(before.end()));
    return YamlMapping::from_distinct(std::move(all));
  }

  YamlValue replay(const EventView& alias, std::size_t depth) {
    count_alias_use(budget_, alias.start);
    const bool outermost = budget_.replaying == 0;
    ++budget_.replaying;
    std::size_t position = alias.alias_target;
    try {
      YamlValue value = build_from_log(log_, position, depth, options_, budget_);
      --budget_.replaying;
      return value;
    } catch (ReadFailure& f) {
      // The anchored node read well where it stands; what failed is this use
      // of it (a limit), so the error points here.
      if (outermost) f.error.mark = alias.start.get();
      throw;
    }
  }

  // Mappings up to this size are searched from end to end for repeated keys.
  static constexpr std::size_t linear_search_limit = 16;
  static constexpr std::string_view merge_tag = "tag:yaml.org,2002:merge";

  Source& source_;
  const EventLog& log_;
  const YamlReadOptions& options_;
  Budget& budget_;
  std::vector<YamlValue> items_;
  std::vector<YamlEntry> entries_;
};

constexpr std::string_view kMoreDocuments = "the YAML text holds more than one document";
constexpr std::string_view kNoDocument = "the YAML text holds no document";
constexpr std::string_view kNotAMapping = "the top level of the YAML document is not a mapping";

// Whether the first event of the top-level node fits `mapping_or_null`.
void check_top_level(const EventView& first, const YamlReadOptions& options) {
  if (!options.mapping_or_null) return;
  if (first.kind == YamlEventKind::mapping_start &&
      classify_collection_tag(first.tag, true) == CollectionTag::none) {
    return;
  }
  if (first.kind == YamlEventKind::scalar) {
    auto value = resolve_scalar(first.value, first.tag, first.style);
    if (value && value->is_null()) return;
  }
  fail(std::string(kNotAMapping), first.start.get());
}

// Reads the document of `text` into a value; `root` receives the mark of the
// top-level node (or of the end of an empty text).
std::expected<YamlValue, YamlReadError> read_document(std::string_view text,
                                                      const YamlReadOptions& options,
                                                      YamlMark& root) {
  auto parser = YamlEventParser::open(text);
  if (!parser) return std::unexpected(std::move(parser.error()));
  EventLog log;
  LiveSource source(*parser, log, false);
  try {
    source.next();  // stream start
    EventView e = source.next();
    if (e.kind == YamlEventKind::stream_end) {
      root = {0, 1, 1};
      if (options.refuse_empty) fail(std::string(kNoDocument), e.start.get());
      return YamlValue();
    }
    Budget budget;
    Builder<LiveSource> builder(source, log, options, budget);
    e = source.next();
    root = e.start.get();
    check_top_level(e, options);
    YamlValue value = builder.node(e, 0);
    source.next();  // document end
    e = source.next();
    if (e.kind == YamlEventKind::document_start) {
      fail(std::string(kMoreDocuments), e.start.get());
    }
    return value;
  } catch (ReadFailure& f) {
    return std::unexpected(std::move(f.error));
  }
}

}  // namespace

YamlValue build_from_log(const EventLog& log, std::size_t& position, std::size_t depth,
                         const YamlReadOptions& options, Budget& budget) {
  LogCursor cursor{log, position};
  Builder<LogCursor> builder(cursor, log, options, budget);
  YamlValue value = builder.node(cursor.next(), depth);
  position = cursor.position;
  return value;
}

std::expected<EventLog, YamlReadError> load_yaml_document(std::string_view text,
                                                          const YamlReadOptions& options) {
  auto parser = YamlEventParser::open(text);
  if (!parser) return std::unexpected(std::move(parser.error()));
  EventLog log;
  LiveSource source(*parser, log, true);
  try {
    source.next();  // stream start
    EventView e = source.next();
    if (e.kind == YamlEventKind::stream_end) {
      if (options.refuse_empty) fail(std::string(kNoDocument), e.start.get());
      log.append_null(e.start.get());
      return log;
    }
    std::size_t level = 0;
    bool top = true;
    do {
      e = source.next();
      if (top) check_top_level(e, options);
      top = false;
      if (is_collection_start(e.kind)) {
        if (++level > kYamlMaxDepth) fail("recursion limit exceeded", e.start.get());
      } else if (is_collection_end(e.kind)) {
        --level;
      }
    } while (level > 0);
    source.next();  // document end
    e = source.next();
    if (e.kind == YamlEventKind::document_start) {
      fail(std::string(kMoreDocuments), e.start.get());
    }
    return log;
  } catch (ReadFailure& f) {
    return std::unexpected(std::move(f.error));
  }
}

}  // namespace yaml

std::expected<YamlValue, YamlReadError> parse_yaml(std::string_view text,
                                                   const YamlReadOptions& options) {
  YamlMark root;
  return yaml::read_document(text, options, root);
}

std::expected<YamlMapping, YamlReadError> parse_yaml_mapping(std::string_view text,
                                                             const YamlReadOptions& options) {
  YamlMark root;
  auto value = yaml::read_document(text, options, root);
  if (!value) return std::unexpected(std::move(value.error()));
  if (YamlMapping* m = value->if_mapping()) return std::move(*m);
  return std::unexpected(YamlReadError(std::string(yaml::kNotAMapping), root));
}

}  // namespace vantrell::core
