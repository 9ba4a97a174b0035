#pragma once

// Reading described records from YAML text with the record codec: the same
// record, enumeration and union descriptions as for JSON, the same error
// texts, with the line and column where the reader stopped.
//
//   auto r = decode_yaml<GlobalOverride>(text);
//
// Scalars are typed by the YAML reader's rules (yaml_scalar.hpp): a field of
// string kind takes strings only ("123" or '123' quoted, not 123), a numeric
// field integers and floats. Aliases are replayed wherever they stand, under
// the reader's limits. A field whose kind is YamlValue or YamlMapping holds
// that part of the document as it is. A repeated key fails where the record
// or value reading it says so: records with "duplicate field `K`", YAML
// values as the read options say; other maps keep the later value.
// An empty text reads as null (a std::optional target is then unset).

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "client-core/codec/codec_error.hpp"
#include "client-core/codec/kinds.hpp"
#include "client-core/codec/record.hpp"
#include "client-core/codec/visit.hpp"
#include "client-core/yaml/yaml_document.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_scalar.hpp"
#include "client-core/yaml/yaml_value.hpp"

namespace vantrell::core {
namespace yaml {

codec::Unexpected unexpected_of(const YamlValue& v);

// Shared by the readers of one decode.
struct DecodeState {
  const EventLog& log;
  YamlReadOptions options;
  Budget budget;
  // The start of the last event read: where the reader stopped.
  YamlMark last;
  // The whole mark given to the error being thrown.
  YamlMark error_mark;
};

class EventSeqAccess;
class EventMapAccess;

// The record reader over the logged events of one document. It reads one
// node from its position; an alias is read through a second reader placed at
// the node the alias stands for.
class EventReader {
 public:
  EventReader(DecodeState& state, std::size_t position, std::size_t depth)
      : state_(state), position_(position), depth_(depth) {}

  template <class V>
  void deserialize_any(V& vis);
  template <class V>
  void deserialize_bool(V& vis);
  template <class V>
  void deserialize_number(V& vis);
  template <class V>
  void deserialize_str(V& vis);
  template <class V>
  void deserialize_identifier(V& vis) {
    deserialize_str(vis);
  }
  template <class V>
  void deserialize_unit(V& vis);
  template <class None, class Some>
  void deserialize_option(None&& none, Some&& some);
  template <class V>
  void deserialize_seq(V& vis);
  template <class V>
  void deserialize_map(V& vis);
  template <class V>
  void deserialize_struct(V& vis);
  template <class E>
  void deserialize_enum(E& e);
  void deserialize_ignored_any();

  // The node as a YamlValue, or as a YamlMapping (the readers of YamlValue
  // and YamlMapping fields).
  void read_yaml_value(YamlValue& out);
  void read_yaml_mapping(YamlMapping& out);

  // Building blocks, public for the access types.
  EventView peek() const { return state_.log.view(position_); }
  EventView take();
  void skip();
  // A mapping key: the text of a scalar (also through an alias).
  std::string_view read_key();

 private:
  struct VariantAccess;

  // Calls f(reader, first event) for the next node: with this reader, or for
  // an alias with a reader placed at the node it stands for.
  template <class F>
  void dispatch(F&& f);
  template <class F>
  void positioned(F&& f) {
    try {
      f();
    } catch (CodecError& e) {
      fix_position(e);
      throw;
    }
  }
  void fix_position(CodecError& e) const;
  [[noreturn]] void fail_here(std::string message, const YamlMark& mark) const;
  void enter();
  void leave() { --depth_; }

  YamlValue resolve(const EventView& e) const;
  // The node's value when it is a scalar; for a sequence or mapping start,
  // the visitor's invalid-type error.
  template <class V>
  YamlValue scalar_or_reject(const V& vis, const EventView& e) const;
  template <class V>
  [[noreturn]] void reject_value(const V& vis, const YamlValue& v) const;
  [[noreturn]] void reject_tagged(std::string_view expecting, const YamlValue& v) const;

  template <class V>
  void visit_sequence(V& vis);
  template <class V>
  void visit_mapping(V& vis, const YamlMark& start);
  template <class V>
  void visit_scalar(V& vis, const EventView& e);

  DecodeState& state_;
  std::size_t position_;
  std::size_t depth_;
};

class EventSeqAccess {
 public:
  explicit EventSeqAccess(EventReader& r) : r_(r) {}
  template <class F>
  bool next_element(F&& read) {
    if (ended_) return false;
    if (r_.peek().kind == YamlEventKind::sequence_end) {
      r_.take();
      ended_ = true;
      return false;
    }
    ++count_;
    read(r_);
    return true;
  }
  bool ended() const { return ended_; }
  std::size_t count() const { return count_; }
  // Reads past the elements the visitor left; returns how many there were in all.
  std::size_t finish();

 private:
  EventReader& r_;
  std::size_t count_ = 0;
  bool ended_ = false;
};

class EventMapAccess {
 public:
  explicit EventMapAccess(EventReader& r) : r_(r) {}
  bool next_key(std::string_view& key) {
    if (ended_) return false;
    if (r_.peek().kind == YamlEventKind::mapping_end) {
      r_.take();
      ended_ = true;
      return false;
    }
    ++count_;
    key = r_.read_key();
    return true;
  }
  template <class F>
  void next_value(F&& read) {
    read(r_);
  }
  void skip_value() { r_.skip(); }
  bool ended() const { return ended_; }
  std::size_t count() const { return count_; }
  // Reads past the entries the visitor left; returns how many there were in all.
  std::size_t finish();

 private:
  EventReader& r_;
  std::size_t count_ = 0;
  bool ended_ = false;
};

// --- template definitions --------------------------------------------------------------

template <class F>
void EventReader::dispatch(F&& f) {
  EventView e = take();
  if (e.kind != YamlEventKind::alias) {
    f(*this, e);
    return;
  }
  try {
    count_alias_use(state_.budget, e.start);
  } catch (ReadFailure& failure) {
    fail_here(std::move(failure.error.message), failure.error.mark);
  }
  ++state_.budget.replaying;
  EventReader replay(state_, e.alias_target, depth_);
  replay.dispatch(f);
  --state_.budget.replaying;
}

template <class V>
YamlValue EventReader::scalar_or_reject(const V& vis, const EventView& e) const {
  if (e.kind == YamlEventKind::scalar) return resolve(e);
  codec::reject(vis, codec::Unexpected::of(e.kind == YamlEventKind::sequence_start
                                               ? codec::Unexpected::Kind::sequence
                                               : codec::Unexpected::Kind::map));
}

template <class V>
void EventReader::reject_value(const V& vis, const YamlValue& v) const {
  if (v.is_tagged()) reject_tagged(vis.expecting(), v);
  codec::reject(vis, unexpected_of(v));
}

template <class V>
void EventReader::visit_sequence(V& vis) {
  enter();
  EventSeqAccess seq(*this);
  codec::visit_seq(vis, seq);
  if (!seq.ended()) {
    // Elements the visitor did not want are an error; the end is not.
    std::size_t read = seq.count();
    std::size_t total = seq.finish();
    if (total != read) codec::throw_invalid_length(total, "fewer elements in sequence");
  }
  leave();
}

template <class V>
void EventReader::visit_mapping(V& vis, const YamlMark& start) {
  enter();
  EventMapAccess map(*this);
  try {
    codec::visit_map(vis, map);
  } catch (CodecError& e) {
    // Found after the end of the mapping (a missing field): at its start.
    if (e.line == 0 && map.ended()) {
      state_.error_mark = start;
      e.line = start.line;
      e.column = start.column;
    }
    throw;
  }
  if (!map.ended()) {
    std::size_t read = map.count();
    std::size_t total = map.finish();
    if (total != read) codec::throw_invalid_length(total, "fewer elements in map");
  }
  leave();
}

template <class V>
void EventReader::visit_scalar(V& vis, const EventView& e) {
  YamlValue v = resolve(e);
  auto& s = v.storage();
  switch (s.index()) {
    case 0:
      return codec::visit_unit(vis);
    case 1:
      return codec::visit_bool(vis, std::get<bool>(s));
    case 2:
      return codec::visit_u64(vis, std::get<std::uint64_t>(s));
    case 3:
      return codec::visit_i64(vis, std::get<std::int64_t>(s));
    case 4:
      return codec::visit_f64(vis, std::get<double>(s));
    case 5:
      return codec::visit_string(vis, std::move(v.as_string()));
    default:
      reject_tagged(vis.expecting(), v);
  }
}

template <class V>
void EventReader::deserialize_any(V& vis) {
  positioned([&] {
    dispatch([&](EventReader& r, const EventView& e) {
      if (e.kind == YamlEventKind::scalar) return r.visit_scalar(vis, e);
      if (e.kind == YamlEventKind::sequence_start) return r.visit_sequence(vis);
      r.visit_mapping(vis, e.start.get());
    });
  });
}

template <class V>
void EventReader::deserialize_bool(V& vis) {
  positioned([&] {
    dispatch([&](EventReader& r, const EventView& e) {
      YamlValue v = r.scalar_or_reject(vis, e);
      if (!v.is_bool()) r.reject_value(vis, v);
      codec::visit_bool(vis, v.as_bool());
    });
  });
}

template <class V>
void EventReader::deserialize_number(V& vis) {
  positioned([&] {
    dispatch([&](EventReader& r, const EventView& e) {
      YamlValue v = r.scalar_or_reject(vis, e);
      auto& s = v.storage();
      switch (s.index()) {
        case 2:
          return codec::visit_u64(vis, std::get<std::uint64_t>(s));
        case 3:
          return codec::visit_i64(vis, std::get<std::int64_t>(s));
        case 4:
          return codec::visit_f64(vis, std::get<double>(s));
        default:
          r.reject_value(vis, v);
      }
    });
  });
}

template <class V>
void EventReader::deserialize_str(V& vis) {
  positioned([&] {
    dispatch([&](EventReader& r, const EventView& e) {
      YamlValue v = r.scalar_or_reject(vis, e);
      if (!v.is_string()) r.reject_value(vis, v);
      codec::visit_string(vis, std::move(v.as_string()));
    });
  });
}

template <class V>
void EventReader::deserialize_unit(V& vis) {
  positioned([&] {
    dispatch([&](EventReader& r, const EventView& e) {
      YamlValue v = r.scalar_or_reject(vis, e);
      if (!v.is_null()) r.reject_value(vis, v);
      codec::visit_unit(vis);
    });
  });
}

template <class None, class Some>
void EventReader::deserialize_option(None&& none, Some&& some) {
  EventView e = peek();
  if (e.kind == YamlEventKind::alias) e = state_.log.view(e.alias_target);
  if (e.kind == YamlEventKind::scalar && resolve(e).is_null()) {
    positioned([&] { skip(); });
    none();
  } else {
    some(*this);
  }
}

template <class V>
void EventReader::deserialize_seq(V& vis) {
  positioned([&] {
    dispatch([&](EventReader& r, const EventView& e) {
      if (e.kind != YamlEventKind::sequence_start) r.reject_value(vis, r.scalar_or_reject(vis, e));
      r.visit_sequence(vis);
    });
  });
}

template <class V>
void EventReader::deserialize_map(V& vis) {
  positioned([&] {
    dispatch([&](EventReader& r, const EventView& e) {
      if (e.kind != YamlEventKind::mapping_start) r.reject_value(vis, r.scalar_or_reject(vis, e));
      r.visit_mapping(vis, e.start.get());
    });
  });
}

template <class V>
void EventReader::deserialize_struct(V& vis) {
  positioned([&] {
    dispatch([&](EventReader& r, const EventView& e) {
      if (e.kind == YamlEventKind::sequence_start) return r.visit_sequence(vis);
      if (e.kind == YamlEventKind::mapping_start) return r.visit_mapping(vis, e.start.get());
      r.reject_value(vis, r.resolve(e));
    });
  });
}

// The content of a variant written as a one-key mapping {spelling: content}.
struct EventReader::VariantAccess {
  EventReader& r;
  void unit() {
    codec::UnitVisitor v;
    r.deserialize_unit(v);
  }
  template <class F>
  void newtype(F&& read) {
    read(r);
  }
  template <class V>
  void struct_variant(V& v) {
    r.deserialize_struct(v);
  }
};

template <class E>
void EventReader::deserialize_enum(E& e) {
  positioned([&] {
    dispatch([&](EventReader& r, const EventView& ev) {
      const auto single_key = [] {
        codec::throw_invalid_value(codec::Unexpected::of(codec::Unexpected::Kind::map),
                                   "map with a single key");
      };
      if (ev.kind == YamlEventKind::scalar) {
        YamlValue v = r.resolve(ev);
        if (v.is_tagged()) r.reject_tagged("string or map", v);
        if (!v.is_string()) codec::throw_invalid_type(unexpected_of(v), "string or map");
        std::size_t index = e.index_of(v.as_string());
        codec::UnitOnlyVariantAccess access;
        e.visit_variant(index, access);
        return;
      }
      if (ev.kind == YamlEventKind::sequence_start) {
        codec::throw_invalid_type(codec::Unexpected::of(codec::Unexpected::Kind::sequence),
                                  "string or map");
      }
      r.enter();
      if (r.peek().kind == YamlEventKind::mapping_end) {
        r.take();
        single_key();
      }
      std::size_t index = e.index_of(r.read_key());
      VariantAccess access{r};
      e.visit_variant(index, access);
      if (r.peek().kind != YamlEventKind::mapping_end) single_key();
      r.take();
      r.leave();
    });
  });
}

// --- kinds for YAML values in records ---------------------------------------------------

// Builds a YamlValue from any reader of the codec (a JSON text, for example).
struct YamlValueVisitor {
  YamlValue& out;
  std::string expecting() const { return "any YAML value"; }
  void visit_unit() { out = YamlValue(); }
  void visit_bool(bool b) { out = YamlValue(b); }
  void visit_u64(std::uint64_t n) { out = YamlValue(n); }
  void visit_i64(std::int64_t n) { out = YamlValue(static_cast<long long>(n)); }
  void visit_f64(double n) { out = YamlValue(n); }
  void visit_str(std::string_view s) { out = YamlValue(std::string(s)); }
  void visit_string(std::string&& s) { out = YamlValue(std::move(s)); }
  template <class S>
  void visit_seq(S& seq) {
    YamlSequence items;
    while (seq.next_element([&](auto& d) {
      items.emplace_back();
      YamlValueVisitor v{items.back()};
      d.deserialize_any(v);
    })) {
    }
    out = YamlValue(std::move(items));
  }
  template <class M>
  void visit_map(M& map) {
    YamlMapping entries;
    std::string_view key;
    while (map.next_key(key)) {
      std::string k(key);
      YamlValue value;
      map.next_value([&](auto& d) {
        YamlValueVisitor v{value};
        d.deserialize_any(v);
      });
      entries.set(YamlValue(std::move(k)), std::move(value));
    }
    out = YamlValue(std::move(entries));
  }
};

// Writes a YAML value in the JSON writers' terms; mapping keys must be scalars.
template <class W>
void write_yaml_value(W& w, const YamlValue& v) {
  const auto& s = v.storage();
  switch (v.kind()) {
    case YamlValue::Kind::null:
      return w.null();
    case YamlValue::Kind::boolean:
      return w.boolean(v.as_bool());
    case YamlValue::Kind::integer:
      if (s.index() == 2) return w.unsigned_integer(std::get<std::uint64_t>(s));
      return w.signed_integer(std::get<std::int64_t>(s));
    case YamlValue::Kind::floating:
      return w.floating(v.as_float());
    case YamlValue::Kind::string:
      return w.string(v.as_string());
    case YamlValue::Kind::sequence:
      w.begin_array();
      for (const auto& item : v.as_sequence()) {
        w.element();
        write_yaml_value(w, item);
      }
      return w.end_array();
    case YamlValue::Kind::mapping:
      w.begin_object();
      for (const auto& entry : v.as_mapping()) {
        const auto k = entry.key.kind();
        if (k == YamlValue::Kind::sequence || k == YamlValue::Kind::mapping ||
            k == YamlValue::Kind::tagged) {
          codec::throw_error("a YAML mapping key that is not a scalar cannot be written here");
        }
        w.key(describe_key(entry.key));
        write_yaml_value(w, entry.value);
      }
      return w.end_object();
    case YamlValue::Kind::tagged:
      return write_yaml_value(w, v.as_tagged().value());
  }
}

struct YamlValueKind {
  using type = YamlValue;
  template <class D>
  static void read(D& d, YamlValue& out) {
    if constexpr (requires { d.read_yaml_value(out); }) {
      d.read_yaml_value(out);
    } else {
      YamlValueVisitor v{out};
      d.deserialize_any(v);
    }
  }
  template <class W>
  static void write(W& w, const YamlValue& v) {
    write_yaml_value(w, v);
  }
};

struct YamlMappingKind {
  using type = YamlMapping;
  struct Visitor {
    YamlMapping& out;
    std::string expecting() const { return "a mapping"; }
    template <class M>
    void visit_map(M& map) {
      YamlValue v;
      YamlValueVisitor inner{v};
      inner.visit_map(map);
      out = std::move(v.as_mapping());
    }
  };
  template <class D>
  static void read(D& d, YamlMapping& out) {
    if constexpr (requires { d.read_yaml_mapping(out); }) {
      d.read_yaml_mapping(out);
    } else {
      Visitor v{out};
      d.deserialize_map(v);
    }
  }
  template <class W>
  static void write(W& w, const YamlMapping& m) {
    w.begin_object();
    for (const auto& entry : m) {
      const auto k = entry.key.kind();
      if (k == YamlValue::Kind::sequence || k == YamlValue::Kind::mapping ||
          k == YamlValue::Kind::tagged) {
        codec::throw_error("a YAML mapping key that is not a scalar cannot be written here");
      }
      w.key(describe_key(entry.key));
      write_yaml_value(w, entry.value);
    }
    w.end_object();
  }
};

YamlReadError decode_error(const DecodeState& state, CodecError&& e);

}  // namespace yaml

namespace codec {
template <>
struct DefaultKindOf<YamlValue> {
  using type = yaml::YamlValueKind;
};
template <>
struct DefaultKindOf<YamlMapping> {
  using type = yaml::YamlMappingKind;
};
}  // namespace codec

// Reads one T from the one document of `text`.
template <class T, class Kind = codec::kind_of<T>>
std::expected<T, YamlReadError> decode_yaml(std::string_view text,
                                            const YamlReadOptions& options = {}) {
  auto log = yaml::load_yaml_document(text, options);
  if (!log) return std::unexpected(std::move(log.error()));
  yaml::DecodeState state{*log, options, {}, {}, {}};
  try {
    yaml::EventReader reader(state, 0, 0);
    T out{};
    Kind::read(reader, out);
    return out;
  } catch (CodecError& e) {
    return std::unexpected(yaml::decode_error(state, std::move(e)));
  }
}

}  // namespace vantrell::core
