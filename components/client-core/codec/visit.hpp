#pragma once

// The visitor protocol shared by the three readers (JSON text, JsonValue and
// buffered members). A reader looks at the value in front of it and calls the
// visitor method for what it found; a visitor implements only the methods for
// the values it accepts, and every other call fails with
// "invalid type: DESC, expected EXPECTING", EXPECTING being the visitor's
// `expecting()` text.
//
// Visitors store their result through references they hold; the visit calls
// return nothing.

#include <cstdint>
#include <string>
#include <string_view>

#include "client-core/codec/codec_error.hpp"

namespace vantrell::core::codec {

template <class V>
[[noreturn]] void reject(const V& v, const Unexpected& met) {
  throw_invalid_type(met, v.expecting());
}

template <class V>
void visit_bool(V& v, bool b) {
  if constexpr (requires { v.visit_bool(b); })
    v.visit_bool(b);
  else
    reject(v, Unexpected::of_bool(b));
}

template <class V>
void visit_u64(V& v, std::uint64_t n) {
  if constexpr (requires { v.visit_u64(n); })
    v.visit_u64(n);
  else
    reject(v, Unexpected::of_unsigned(n));
}

template <class V>
void visit_i64(V& v, std::int64_t n) {
  if constexpr (requires { v.visit_i64(n); })
    v.visit_i64(n);
  else
    reject(v, Unexpected::of_signed(n));
}

template <class V>
void visit_f64(V& v, double n) {
  if constexpr (requires { v.visit_f64(n); })
    v.visit_f64(n);
  else
    reject(v, Unexpected::of_float(n));
}

// A string that the visitor may only borrow for the duration of the call.
template <class V>
void visit_str(V& v, std::string_view s) {
  if constexpr (requires { v.visit_str(s); })
    v.visit_str(s);
  else
    reject(v, Unexpected::of_string(s));
}

// A string the reader no longer needs: visitors that keep strings may take it.
template <class V>
void visit_string(V& v, std::string&& s) {
  if constexpr (requires { v.visit_string(std::move(s)); })
    v.visit_string(std::move(s));
  else
    visit_str(v, std::string_view(s));
}

// JSON null.
template <class V>
void visit_unit(V& v) {
  if constexpr (requires { v.visit_unit(); })
    v.visit_unit();
  else
    reject(v, Unexpected::of(Unexpected::Kind::null));
}

template <class V, class S>
void visit_seq(V& v, S& seq) {
  if constexpr (requires { v.visit_seq(seq); })
    v.visit_seq(seq);
  else
    reject(v, Unexpected::of(Unexpected::Kind::sequence));
}

template <class V, class M>
void visit_map(V& v, M& map) {
  if constexpr (requires { v.visit_map(map); })
    v.visit_map(map);
  else
    reject(v, Unexpected::of(Unexpected::Kind::map));
}

// A parsed JSON number in the form it was written in.
struct Number {
  enum class Kind : std::uint8_t { unsigned_integer, signed_integer, floating };
  Kind kind = Kind::unsigned_integer;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  Unexpected unexpected() const {
    switch (kind) {
      case Kind::unsigned_integer: return Unexpected::of_unsigned(u);
      case Kind::signed_integer: return Unexpected::of_signed(i);
      case Kind::floating: break;
    }
    return Unexpected::of_float(f);
  }
};

template <class V>
void visit_number(V& v, const Number& n) {
  switch (n.kind) {
    case Number::Kind::unsigned_integer: visit_u64(v, n.u); return;
    case Number::Kind::signed_integer: visit_i64(v, n.i); return;
    case Number::Kind::floating: visit_f64(v, n.f); return;
  }
}

// Accepts JSON null only ("unit"); used for the content of variants without data.
struct UnitVisitor {
  std::string_view what = "unit";
  std::string expecting() const { return std::string(what); }
  void visit_unit() {}
};

// Reads the identifier of a variant: its spelling, or (from buffered members)
// its number. `E` is the union reader that knows the spellings.
template <class E>
struct VariantIdentifierVisitor {
  const E& e;
  std::size_t& index;
  std::string expecting() const { return "variant identifier"; }
  void visit_str(std::string_view s) { index = e.index_of(s); }
  void visit_u64(std::uint64_t n) { index = e.index_of_number(n); }
};

// The access handed to a union reader when the value held only a spelling:
// only variants without data fit.
struct UnitOnlyVariantAccess {
  void unit() {}
  template <class F>
  void newtype(F&&) {
    throw_invalid_type(Unexpected::of(Unexpected::Kind::unit_variant), "newtype variant");
  }
  template <class V>
  void struct_variant(V&) {
    throw_invalid_type(Unexpected::of(Unexpected::Kind::unit_variant), "struct variant");
  }
};

}  // namespace vantrell::core::codec
