#pragma once

// Reads records out of an in-memory JsonValue, consuming it. Errors carry no
// position.

#include <string>
#include <utility>

#include "client-core/codec/codec_error.hpp"
#include "client-core/codec/json_value.hpp"
#include "client-core/codec/visit.hpp"

namespace vantrell::core::codec {

Unexpected unexpected_of(const JsonValue& v);

class ValueReader {
 public:
  explicit ValueReader(JsonValue& value) : v_(value) {}

  template <class V>
  void deserialize_any(V& vis);
  template <class V>
  void deserialize_bool(V& vis) {
    if (v_.is_bool()) return visit_bool(vis, v_.as_bool());
    reject(vis, unexpected_of(v_));
  }
  template <class V>
  void deserialize_number(V& vis) {
    if (v_.is_unsigned()) return visit_u64(vis, v_.as_unsigned());
    if (v_.is_signed()) return visit_i64(vis, v_.as_signed());
    if (v_.is_float()) return visit_f64(vis, v_.as_float());
    reject(vis, unexpected_of(v_));
  }
  template <class V>
  void deserialize_str(V& vis) {
    if (v_.is_string()) return visit_string(vis, std::move(v_.as_string()));
    reject(vis, unexpected_of(v_));
  }
  template <class V>
  void deserialize_identifier(V& vis) {
    deserialize_str(vis);
  }
  template <class V>
  void deserialize_unit(V& vis) {
    if (v_.is_null()) return visit_unit(vis);
    reject(vis, unexpected_of(v_));
  }
  template <class None, class Some>
  void deserialize_option(None&& none, Some&& some) {
    if (v_.is_null())
      none();
    else
      some(*this);
  }
  template <class V>
  void deserialize_seq(V& vis) {
    if (v_.is_array()) return visit_array(vis);
    reject(vis, unexpected_of(v_));
  }
  template <class V>
  void deserialize_map(V& vis) {
    if (v_.is_object()) return visit_object(vis);
    reject(vis, unexpected_of(v_));
  }
  template <class V>
  void deserialize_struct(V& vis) {
    if (v_.is_array()) return visit_array(vis);
    if (v_.is_object()) return visit_object(vis);
    reject(vis, unexpected_of(v_));
  }
  template <class E>
  void deserialize_enum(E& e);
  void deserialize_ignored_any() {}

  JsonValue& value() { return v_; }

 private:
  template <class V>
  void visit_array(V& vis);
  template <class V>
  void visit_object(V& vis);

  JsonValue& v_;
};

class ValueSeqAccess {
 public:
  explicit ValueSeqAccess(JsonValue::Array& array) : array_(array) {}
  template <class F>
  bool next_element(F&& read) {
    if (next_ >= array_.size()) return false;
    ValueReader element(array_[next_++]);
    read(element);
    return true;
  }
  std::size_t remaining() const { return array_.size() - next_; }

 private:
  JsonValue::Array& array_;
  std::size_t next_ = 0;
};

class ValueMapAccess {
 public:
  explicit ValueMapAccess(JsonValue::Object& object) : object_(object), it_(object.begin()) {}
  bool next_key(std::string_view& key) {
    if (it_ == object_.end()) return false;
    key = it_->first;
    current_ = &it_->second;
    ++it_;
    return true;
  }
  template <class F>
  void next_value(F&& read) {
    ValueReader value(*current_);
    read(value);
  }
  void skip_value() {}
  bool done() const { return it_ == object_.end(); }

 private:
  JsonValue::Object& object_;
  JsonValue::Object::iterator it_;
  JsonValue* current_ = nullptr;
};

template <class V>
void ValueReader::visit_array(V& vis) {
  auto& array = v_.as_array();
  ValueSeqAccess seq(array);
  visit_seq(vis, seq);
  if (seq.remaining() != 0) throw_invalid_length(array.size(), "fewer elements in array");
}

template <class V>
void ValueReader::visit_object(V& vis) {
  auto& object = v_.as_object();
  ValueMapAccess map(object);
  visit_map(vis, map);
  if (!map.done()) throw_invalid_length(object.size(), "fewer elements in map");
}

template <class V>
void ValueReader::deserialize_any(V& vis) {
  switch (v_.storage().index()) {
    case 0: return visit_unit(vis);
    case 1: return visit_bool(vis, v_.as_bool());
    case 2: return visit_u64(vis, v_.as_unsigned());
    case 3: return visit_i64(vis, v_.as_signed());
    case 4: return visit_f64(vis, v_.as_float());
    case 5: return visit_string(vis, std::move(v_.as_string()));
    case 6: return visit_array(vis);
    default: return visit_object(vis);
  }
}

// The content of a variant written as {"spelling": content}.
struct ValueVariantAccess {
  JsonValue& content;
  void unit() {
    UnitVisitor v;
    ValueReader(content).deserialize_unit(v);
  }
  template <class F>
  void newtype(F&& read) {
    ValueReader r(content);
    read(r);
  }
  template <class V>
  void struct_variant(V& v) {
    if (!content.is_object() && !content.is_array()) {
      throw_invalid_type(unexpected_of(content), "struct variant");
    }
    ValueReader(content).deserialize_struct(v);
  }
};

template <class E>
void ValueReader::deserialize_enum(E& e) {
  if (v_.is_string()) {
    std::size_t index = e.index_of(v_.as_string());
    UnitOnlyVariantAccess access;
    e.visit_variant(index, access);
    return;
  }
  if (!v_.is_object()) throw_invalid_type(unexpected_of(v_), "string or map");
  auto& object = v_.as_object();
  if (object.size() != 1) {
    throw_invalid_value(Unexpected::of(Unexpected::Kind::map), "map with a single key");
  }
  auto& [key, content] = *object.begin();
  std::size_t index = e.index_of(key);
  ValueVariantAccess access{content};
  e.visit_variant(index, access);
}

}  // namespace vantrell::core::codec
