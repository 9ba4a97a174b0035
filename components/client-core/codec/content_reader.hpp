#pragma once

// Reads records out of buffered members (see Content). Errors carry no
// position of their own.

#include <string>

#include "client-core/codec/codec_error.hpp"
#include "client-core/codec/content.hpp"
#include "client-core/codec/visit.hpp"

namespace vantrell::core::codec {

Unexpected unexpected_of(const Content& c);

class ContentReader {
 public:
  explicit ContentReader(const Content& content) : c_(content) {}

  template <class V>
  void deserialize_any(V& vis);
  template <class V>
  void deserialize_bool(V& vis) {
    if (auto* b = std::get_if<bool>(&c_.value)) return visit_bool(vis, *b);
    reject(vis, unexpected_of(c_));
  }
  template <class V>
  void deserialize_number(V& vis) {
    if (auto* u = std::get_if<std::uint64_t>(&c_.value)) return visit_u64(vis, *u);
    if (auto* i = std::get_if<std::int64_t>(&c_.value)) return visit_i64(vis, *i);
    if (auto* f = std::get_if<double>(&c_.value)) return visit_f64(vis, *f);
    reject(vis, unexpected_of(c_));
  }
  template <class V>
  void deserialize_str(V& vis) {
    if (auto* s = std::get_if<std::string>(&c_.value)) return visit_str(vis, *s);
    reject(vis, unexpected_of(c_));
  }
  template <class V>
  void deserialize_identifier(V& vis) {
    if (auto* s = std::get_if<std::string>(&c_.value)) return visit_str(vis, *s);
    if (auto* u = std::get_if<std::uint64_t>(&c_.value)) return visit_u64(vis, *u);
    reject(vis, unexpected_of(c_));
  }
  template <class V>
  void deserialize_unit(V& vis) {
    if (std::holds_alternative<Content::Null>(c_.value)) return visit_unit(vis);
    reject(vis, unexpected_of(c_));
  }
  template <class None, class Some>
  void deserialize_option(None&& none, Some&& some) {
    if (std::holds_alternative<Content::Null>(c_.value))
      none();
    else
      some(*this);
  }
  template <class V>
  void deserialize_seq(V& vis) {
    if (auto* s = std::get_if<Content::Seq>(&c_.value)) return visit_content_seq(*s, vis);
    reject(vis, unexpected_of(c_));
  }
  template <class V>
  void deserialize_map(V& vis) {
    if (auto* m = std::get_if<Content::Map>(&c_.value)) return visit_content_map(*m, vis);
    reject(vis, unexpected_of(c_));
  }
  template <class V>
  void deserialize_struct(V& vis) {
    if (auto* s = std::get_if<Content::Seq>(&c_.value)) return visit_content_seq(*s, vis);
    if (auto* m = std::get_if<Content::Map>(&c_.value)) return visit_content_map(*m, vis);
    reject(vis, unexpected_of(c_));
  }
  template <class E>
  void deserialize_enum(E& e);
  void deserialize_ignored_any() {}

  const Content& content() const { return c_; }

  template <class V>
  static void visit_content_seq(const Content::Seq& seq, V& vis);
  template <class V>
  static void visit_content_map(const Content::Map& map, V& vis);

 private:
  const Content& c_;
};

class ContentSeqAccess {
 public:
  explicit ContentSeqAccess(const Content::Seq& seq) : seq_(seq) {}
  template <class F>
  bool next_element(F&& read) {
    if (next_ >= seq_.size()) return false;
    ContentReader element(seq_[next_++]);
    read(element);
    return true;
  }
  std::size_t consumed() const { return next_; }
  std::size_t remaining() const { return seq_.size() - next_; }

 private:
  const Content::Seq& seq_;
  std::size_t next_ = 0;
};

class ContentMapAccess {
 public:
  explicit ContentMapAccess(const Content::Map& map) : map_(map) {}
  bool next_key(std::string_view& key) {
    if (next_ >= map_.size()) return false;
    key = map_[next_].first;
    current_ = &map_[next_].second;
    ++next_;
    return true;
  }
  template <class F>
  void next_value(F&& read) {
    ContentReader value(*current_);
    read(value);
  }
  void skip_value() {}
  std::size_t consumed() const { return next_; }
  std::size_t remaining() const { return map_.size() - next_; }

 private:
  const Content::Map& map_;
  std::size_t next_ = 0;
  const Content* current_ = nullptr;
};

std::string elements_expected(std::size_t count, std::string_view container);

template <class V>
void ContentReader::visit_content_seq(const Content::Seq& seq, V& vis) {
  ContentSeqAccess access(seq);
  visit_seq(vis, access);
  if (access.remaining() != 0) {
    throw_invalid_length(access.consumed() + access.remaining(),
                         elements_expected(access.consumed(), "sequence"));
  }
}

template <class V>
void ContentReader::visit_content_map(const Content::Map& map, V& vis) {
  ContentMapAccess access(map);
  visit_map(vis, access);
  if (access.remaining() != 0) {
    throw_invalid_length(access.consumed() + access.remaining(),
                         elements_expected(access.consumed(), "map"));
  }
}

template <class V>
void ContentReader::deserialize_any(V& vis) {
  const auto& v = c_.value;
  switch (v.index()) {
    case 0: return visit_unit(vis);
    case 1: return visit_bool(vis, std::get<bool>(v));
    case 2: return visit_u64(vis, std::get<std::uint64_t>(v));
    case 3: return visit_i64(vis, std::get<std::int64_t>(v));
    case 4: return visit_f64(vis, std::get<double>(v));
    case 5: return visit_str(vis, std::get<std::string>(v));
    case 6: return visit_content_seq(std::get<Content::Seq>(v), vis);
    default: return visit_content_map(std::get<Content::Map>(v), vis);
  }
}

struct ContentVariantAccess {
  const Content& content;
  void unit() {
    UnitVisitor v;
    ContentReader(content).deserialize_unit(v);
  }
  template <class F>
  void newtype(F&& read) {
    ContentReader r(content);
    read(r);
  }
  template <class V>
  void struct_variant(V& v) {
    if (auto* s = std::get_if<Content::Seq>(&content.value)) {
      return ContentReader::visit_content_seq(*s, v);
    }
    if (auto* m = std::get_if<Content::Map>(&content.value)) {
      return ContentReader::visit_content_map(*m, v);
    }
    throw_invalid_type(unexpected_of(content), "struct variant");
  }
};

template <class E>
void ContentReader::deserialize_enum(E& e) {
  if (auto* s = std::get_if<std::string>(&c_.value)) {
    std::size_t index = e.index_of(*s);
    UnitOnlyVariantAccess access;
    e.visit_variant(index, access);
    return;
  }
  auto* map = std::get_if<Content::Map>(&c_.value);
  if (!map) throw_invalid_type(unexpected_of(c_), "string or map");
  if (map->size() != 1) {
    throw_invalid_value(Unexpected::of(Unexpected::Kind::map), "map with a single key");
  }
  const auto& [key, content] = map->front();
  std::size_t index = e.index_of(key);
  ContentVariantAccess access{content};
  e.visit_variant(index, access);
}

}  // namespace vantrell::core::codec
