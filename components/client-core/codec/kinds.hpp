#pragma once

// Value kinds of the record codec. A kind is a class with
//   using type = ...;                                  the C++ type it reads and writes
//   template <class D> static void read(D&, type&);   from any of the three readers
//   template <class W> static void write(W&, const type&);
// `kind_of<T>` names the default kind of a C++ type; a field may name another
// kind for the same type (for example `CountKind` for a count, or a lenient
// reader of a controller reply).

#include <array>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "client-core/codec/codec_error.hpp"
#include "client-core/codec/content.hpp"
#include "client-core/codec/ip_address.hpp"
#include "client-core/codec/json_value.hpp"
#include "client-core/codec/shared_text.hpp"
#include "client-core/codec/utf8.hpp"
#include "client-core/codec/visit.hpp"

namespace vantrell::core {

// A non-zero unsigned 32-bit integer.
struct NonZeroU32 {
  std::uint32_t value = 1;
  friend bool operator==(const NonZeroU32&, const NonZeroU32&) = default;
};

// One JSON value kept as its exact text.
struct RawJson {
  std::string text;
  friend bool operator==(const RawJson&, const RawJson&) = default;
};

namespace codec {

template <class T>
struct DefaultKindOf;

template <class T>
using kind_of = typename DefaultKindOf<T>::type;

// --- scalars ------------------------------------------------------------------

struct BoolKind {
  using type = bool;
  struct Visitor {
    bool& out;
    std::string expecting() const { return "a boolean"; }
    void visit_bool(bool b) { out = b; }
  };
  template <class D>
  static void read(D& d, bool& out) {
    Visitor v{out};
    d.deserialize_bool(v);
  }
  template <class W>
  static void write(W& w, bool b) {
    w.boolean(b);
  }
};

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else
    return "i64";
}

template <class T>
struct IntegerVisitor {
  T& out;
  std::string_view name;
  std::string expecting() const { return std::string(name); }
  void visit_u64(std::uint64_t n) {
    if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
      throw_invalid_value(Unexpected::of_unsigned(n), name);
    }
    out = static_cast<T>(n);
  }
  void visit_i64(std::int64_t n) {
    if constexpr (std::is_unsigned_v<T>) {
      throw_invalid_value(Unexpected::of_signed(n), name);
    } else {
      if (n < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
          n > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        throw_invalid_value(Unexpected::of_signed(n), name);
      }
      out = static_cast<T>(n);
    }
  }
};

template <class T, class Name = void>
struct IntegerKind {
  using type = T;
  static constexpr std::string_view name() {
    if constexpr (std::is_void_v<Name>)
      return integer_name<T>();
    else
      return Name::value;
  }
  template <class D>
  static void read(D& d, T& out) {
    IntegerVisitor<T> v{out, name()};
    d.deserialize_number(v);
  }
  template <class W>
  static void write(W& w, T v) {
    if constexpr (std::is_unsigned_v<T>)
      w.unsigned_integer(v);
    else
      w.signed_integer(v);
  }
};

struct UsizeName {
  static constexpr std::string_view value = "usize";
};
// A count: an unsigned 64-bit integer whose errors say "usize".
using CountKind = IntegerKind<std::uint64_t, UsizeName>;

struct NonZeroU32Kind {
  using type = NonZeroU32;
  struct Visitor {
    NonZeroU32& out;
    std::string expecting() const { return "a nonzero u32"; }
    void visit_u64(std::uint64_t n) {
      if (n == 0 || n > std::numeric_limits<std::uint32_t>::max()) {
        throw_invalid_value(Unexpected::of_unsigned(n), expecting());
      }
      out.value = static_cast<std::uint32_t>(n);
    }
    void visit_i64(std::int64_t n) { throw_invalid_value(Unexpected::of_signed(n), expecting()); }
  };
  template <class D>
  static void read(D& d, NonZeroU32& out) {
    Visitor v{out};
    d.deserialize_number(v);
  }
  template <class W>
  static void write(W& w, NonZeroU32 v) {
    w.unsigned_integer(v.value);
  }
};

struct F64Kind {
  using type = double;
  struct Visitor {
    double& out;
    std::string expecting() const { return "f64"; }
    void visit_u64(std::uint64_t n) { out = static_cast<double>(n); }
    void visit_i64(std::int64_t n) { out = static_cast<double>(n); }
    void visit_f64(double n) { out = n; }
  };
  template <class D>
  static void read(D& d, double& out) {
    Visitor v{out};
    d.deserialize_number(v);
  }
  template <class W>
  static void write(W& w, double v) {
    w.floating(v);
  }
};

struct StringKind {
  using type = std::string;
  struct Visitor {
    std::string& out;
    std::string expecting() const { return "a string"; }
    void visit_str(std::string_view s) { out.assign(s); }
    void visit_string(std::string&& s) { out = std::move(s); }
  };
  template <class D>
  static void read(D& d, std::string& out) {
    Visitor v{out};
    d.deserialize_str(v);
  }
  template <class W>
  static void write(W& w, const std::string& s) {
    w.string(s);
  }
};

// A string read into shared storage (interned while an InternScope is open).
struct SharedTextKind {
  using type = SharedText;
  struct Visitor {
    SharedText& out;
    std::string expecting() const { return "a string"; }
    void visit_str(std::string_view s) { out = intern_text(s); }
  };
  template <class D>
  static void read(D& d, SharedText& out) {
    Visitor v{out};
    d.deserialize_str(v);
  }
  template <class W>
  static void write(W& w, const SharedText& s) {
    w.string(s.view());
  }
};

struct PathKind {
  using type = std::filesystem::path;
  struct Visitor {
    std::filesystem::path& out;
    std::string expecting() const { return "path string"; }
    void visit_str(std::string_view s) { out = std::filesystem::path(std::string(s)); }
  };
  template <class D>
  static void read(D& d, std::filesystem::path& out) {
    Visitor v{out};
    d.deserialize_str(v);
  }
  template <class W>
  static void write(W& w, const std::filesystem::path& p) {
    const std::string& s = p.native();
    if (!is_valid_utf8(s)) throw_error("path contains invalid UTF-8 characters");
    w.string(s);
  }
};

struct IpKind {
  using type = IpAddress;
  struct Visitor {
    IpAddress& out;
    std::string expecting() const { return "IP address"; }
    void visit_str(std::string_view s) {
      auto parsed = IpAddress::parse(s);
      if (!parsed) throw_error("invalid IP address syntax");
      out = *parsed;
    }
  };
  template <class D>
  static void read(D& d, IpAddress& out) {
    Visitor v{out};
    d.deserialize_str(v);
  }
  template <class W>
  static void write(W& w, const IpAddress& a) {
    w.string(a.to_string());
  }
};

// --- generic values -------------------------------------------------------------

// Builds a JsonValue from whatever the reader finds; a repeated key in an
// object keeps the later value.
struct JsonValueVisitor {
  JsonValue& out;
  std::string expecting() const { return "any valid JSON value"; }
  void visit_unit() { out = JsonValue(); }
  void visit_bool(bool b) { out = JsonValue(b); }
  void visit_u64(std::uint64_t n) { out = JsonValue(n); }
  void visit_i64(std::int64_t n) { out = JsonValue(n); }
  void visit_f64(double n) { out = JsonValue(n); }
  void visit_str(std::string_view s) { out = JsonValue(std::string(s)); }
  void visit_string(std::string&& s) { out = JsonValue(std::move(s)); }
  template <class S>
  void visit_seq(S& seq) {
    JsonValue::Array array;
    while (seq.next_element([&](auto& d) {
      array.emplace_back();
      JsonValueVisitor v{array.back()};
      d.deserialize_any(v);
    })) {
    }
    out = JsonValue(std::move(array));
  }
  template <class M>
  void visit_map(M& map) {
    JsonValue::Object object;
    std::string_view key;
    while (map.next_key(key)) {
      std::string k(key);
      JsonValue value;
      map.next_value([&](auto& d) {
        JsonValueVisitor v{value};
        d.deserialize_any(v);
      });
      object.insert_or_assign(std::move(k), std::move(value));
    }
    out = JsonValue(std::move(object));
  }
};

template <class W>
void write_json_value(W& w, const JsonValue& v) {
  switch (v.storage().index()) {
    case 0:
      w.null();
      return;
    case 1:
      w.boolean(v.as_bool());
      return;
    case 2:
      w.unsigned_integer(v.as_unsigned());
      return;
    case 3:
      w.signed_integer(v.as_signed());
      return;
    case 4:
      w.floating(v.as_float());
      return;
    case 5:
      w.string(v.as_string());
      return;
    case 6:
      w.begin_array();
      for (const auto& e : v.as_array()) {
        w.element();
        write_json_value(w, e);
      }
      w.end_array();
      return;
    default:
      w.begin_object();
      for (const auto& [k, e] : v.as_object()) {
        w.key(k);
        write_json_value(w, e);
      }
      w.end_object();
      return;
  }
}

struct JsonValueKind {
  using type = JsonValue;
  template <class D>
  static void read(D& d, JsonValue& out) {
    JsonValueVisitor v{out};
    d.deserialize_any(v);
  }
  template <class W>
  static void write(W& w, const JsonValue& v) {
    write_json_value(w, v);
  }
};

// Buffers any value as Content, keeping member order and repeated keys.
struct ContentVisitor {
  Content& out;
  std::string expecting() const { return "any value"; }
  void visit_unit() { out.value = Content::Null{}; }
  void visit_bool(bool b) { out.value = b; }
  void visit_u64(std::uint64_t n) { out.value = n; }
  void visit_i64(std::int64_t n) { out.value = n; }
  void visit_f64(double n) { out.value = n; }
  void visit_str(std::string_view s) { out.value = std::string(s); }
  void visit_string(std::string&& s) { out.value = std::move(s); }
  template <class S>
  void visit_seq(S& seq) {
    Content::Seq items;
    while (seq.next_element([&](auto& d) {
      items.emplace_back();
      ContentVisitor v{items.back()};
      d.deserialize_any(v);
    })) {
    }
    out.value = std::move(items);
  }
  template <class M>
  void visit_map(M& map) {
    Content::Map members;
    std::string_view key;
    while (map.next_key(key)) {
      members.emplace_back(std::string(key), Content{});
      map.next_value([&](auto& d) {
        ContentVisitor v{members.back().second};
        d.deserialize_any(v);
      });
    }
    out.value = std::move(members);
  }
};

template <class D>
void read_content(D& d, Content& out) {
  ContentVisitor v{out};
  d.deserialize_any(v);
}

JsonValue content_to_json_value(const Content& c);
std::string json_value_compact_text(const JsonValue& v);

struct RawJsonKind {
  using type = RawJson;
  template <class D>
  static void read(D& d, RawJson& out) {
    if constexpr (requires { d.deserialize_raw(); }) {
      out.text.assign(d.deserialize_raw());
    } else {
      JsonValue v;
      JsonValueKind::read(d, v);
      out.text = json_value_compact_text(v);
    }
  }
  template <class W>
  static void write(W& w, const RawJson& v) {
    w.raw(v.text);
  }
};

// --- containers -------------------------------------------------------------------

// Writes each element of `range` with kind K as one JSON array.
template <class K, class W, class Range>
void write_elements(W& w, const Range& range) {
  w.begin_array();
  for (const auto& e : range) {
    w.element();
    K::write(w, e);
  }
  w.end_array();
}

template <class K>
struct ListKind {
  using element = typename K::type;
  using type = std::vector<element>;
  struct Visitor {
    type& out;
    std::string expecting() const { return "a sequence"; }
    template <class S>
    void visit_seq(S& seq) {
      out.clear();
      while (seq.next_element([&](auto& d) {
        out.emplace_back();
        K::read(d, out.back());
      })) {
      }
    }
  };
  template <class D>
  static void read(D& d, type& out) {
    Visitor v{out};
    d.deserialize_seq(v);
  }
  template <class W>
  static void write(W& w, const type& v) {
    write_elements<K>(w, v);
  }
};

template <class K, class Map = std::map<std::string, typename K::type, std::less<>>>
struct MapKind {
  using mapped = typename K::type;
  using type = Map;
  static typename Map::key_type make_key(std::string_view key) {
    if constexpr (std::is_same_v<typename Map::key_type, SharedText>)
      return intern_text(key);
    else
      return typename Map::key_type(key);
  }
  struct Visitor {
    type& out;
    std::string expecting() const { return "a map"; }
    template <class M>
    void visit_map(M& map) {
      out.clear();
      std::string_view key;
      while (map.next_key(key)) {
        typename Map::key_type k = make_key(key);
        mapped value{};
        map.next_value([&](auto& d) { K::read(d, value); });
        // Writers usually sort their keys: a key after the last one goes to
        // the end without a search.
        if (out.empty() || out.key_comp()(std::prev(out.end())->first, k))
          out.emplace_hint(out.end(), std::move(k), std::move(value));
        else
          out.insert_or_assign(std::move(k), std::move(value));
      }
    }
  };
  template <class D>
  static void read(D& d, type& out) {
    Visitor v{out};
    d.deserialize_map(v);
  }
  template <class W>
  static void write(W& w, const type& v) {
    w.begin_object();
    for (const auto& [k, e] : v) {
      w.key(k);
      K::write(w, e);
    }
    w.end_object();
  }
};

template <class K1, class K2>
struct PairKind {
  using type = std::pair<typename K1::type, typename K2::type>;
  struct Visitor {
    type& out;
    std::string expecting() const { return "a tuple of size 2"; }
    template <class S>
    void visit_seq(S& seq) {
      if (!seq.next_element([&](auto& d) { K1::read(d, out.first); })) {
        throw_invalid_length(0, expecting());
      }
      if (!seq.next_element([&](auto& d) { K2::read(d, out.second); })) {
        throw_invalid_length(1, expecting());
      }
    }
  };
  template <class D>
  static void read(D& d, type& out) {
    Visitor v{out};
    d.deserialize_seq(v);
  }
  template <class W>
  static void write(W& w, const type& v) {
    w.begin_array();
    w.element();
    K1::write(w, v.first);
    w.element();
    K2::write(w, v.second);
    w.end_array();
  }
};

template <class K, std::size_t N>
struct FixedArrayKind {
  using type = std::array<typename K::type, N>;
  struct Visitor {
    type& out;
    std::string expecting() const { return "an array of length " + std::to_string(N); }
    template <class S>
    void visit_seq(S& seq) {
      for (std::size_t i = 0; i < N; ++i) {
        if (!seq.next_element([&](auto& d) { K::read(d, out[i]); })) {
          throw_invalid_length(i, expecting());
        }
      }
    }
  };
  template <class D>
  static void read(D& d, type& out) {
    Visitor v{out};
    d.deserialize_seq(v);
  }
  template <class W>
  static void write(W& w, const type& v) {
    write_elements<K>(w, v);
  }
};

template <class K>
struct OptionalKind {
  using type = std::optional<typename K::type>;
  template <class D>
  static void read(D& d, type& out) {
    d.deserialize_option([&] { out.reset(); },
                         [&](auto& inner) {
                           out.emplace();
                           K::read(inner, *out);
                         });
  }
  template <class W>
  static void write(W& w, const type& v) {
    if (v)
      K::write(w, *v);
    else
      w.null();
  }
};

// A value held through a shared handle; copies of the owner share it.
template <class K>
struct SharedKind {
  using type = std::shared_ptr<const typename K::type>;
  template <class D>
  static void read(D& d, type& out) {
    typename K::type value{};
    K::read(d, value);
    out = std::make_shared<const typename K::type>(std::move(value));
  }
  template <class W>
  static void write(W& w, const type& v) {
    if (v)
      K::write(w, *v);
    else
      w.null();
  }
};

// --- default kinds ------------------------------------------------------------------

template <>
struct DefaultKindOf<bool> {
  using type = BoolKind;
};
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) struct DefaultKindOf<T> {
  using type = IntegerKind<T>;
};
template <>
struct DefaultKindOf<double> {
  using type = F64Kind;
};
template <>
struct DefaultKindOf<std::string> {
  using type = StringKind;
};
template <>
struct DefaultKindOf<std::filesystem::path> {
  using type = PathKind;
};
template <>
struct DefaultKindOf<IpAddress> {
  using type = IpKind;
};
template <>
struct DefaultKindOf<NonZeroU32> {
  using type = NonZeroU32Kind;
};
template <>
struct DefaultKindOf<JsonValue> {
  using type = JsonValueKind;
};
template <>
struct DefaultKindOf<RawJson> {
  using type = RawJsonKind;
};
template <class T>
struct DefaultKindOf<std::vector<T>> {
  using type = ListKind<kind_of<T>>;
};
template <class T>
struct DefaultKindOf<std::map<std::string, T, std::less<>>> {
  using type = MapKind<kind_of<T>>;
};
template <class T>
struct DefaultKindOf<std::map<std::string, T>> {
  using type = MapKind<kind_of<T>, std::map<std::string, T>>;
};
template <class T>
struct DefaultKindOf<std::map<SharedText, T, std::less<>>> {
  using type = MapKind<kind_of<T>, std::map<SharedText, T, std::less<>>>;
};
template <>
struct DefaultKindOf<SharedText> {
  using type = SharedTextKind;
};
template <class A, class B>
struct DefaultKindOf<std::pair<A, B>> {
  using type = PairKind<kind_of<A>, kind_of<B>>;
};
template <class T, std::size_t N>
struct DefaultKindOf<std::array<T, N>> {
  using type = FixedArrayKind<kind_of<T>, N>;
};
template <class T>
struct DefaultKindOf<std::optional<T>> {
  using type = OptionalKind<kind_of<T>>;
};
template <class T>
struct DefaultKindOf<std::shared_ptr<const T>> {
  using type = SharedKind<kind_of<T>>;
};

}  // namespace codec
}  // namespace vantrell::core
