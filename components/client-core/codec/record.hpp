#pragma once

// Record, enumeration and union descriptions, and the one engine that reads
// and writes every described type.
//
// A record is described once, next to its type:
//
//   template <>
//   struct vantrell::core::codec::RecordDescription<Defaults> {
//     static constexpr std::string_view name = "Defaults";
//     static constexpr auto fields = std::make_tuple(
//         field<&Defaults::controller_port>("controller_port"),
//         field<&Defaults::mixed_port>("mixed_port").defaulted(),
//         field<&Defaults::dark>("dark").omit_when(is_false));
//     // optional:
//     //   static constexpr bool deny_unknown_fields = true;
//     //   static Defaults default_record();   (defaulted as a whole)
//   };
//
// A field is required unless its type is std::optional (then optional) or it
// is marked defaulted. The declaration order is the writing order and the
// order of the array form.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "client-core/codec/codec_error.hpp"
#include "client-core/codec/content.hpp"
#include "client-core/codec/content_reader.hpp"
#include "client-core/codec/kinds.hpp"
#include "client-core/codec/visit.hpp"

namespace vantrell::core {

// The shared zero default of defaulted numeric and flag fields.
constexpr int default_zero() noexcept { return 0; }

namespace codec {

// --- fields ---------------------------------------------------------------------

template <class M>
struct member_traits;
template <class C, class T>
struct member_traits<T C::*> {
  using owner = C;
  using type = T;
};

enum class ReadRule : std::uint8_t { required, optional, defaulted };

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

template <auto Member, class K>
struct Field {
  using owner = typename member_traits<decltype(Member)>::owner;
  using value_type = typename member_traits<decltype(Member)>::type;
  using kind = K;
  static_assert(std::is_same_v<typename K::type, value_type>, "kind does not match the member");

  std::string_view key;
  ReadRule rule = ReadRule::required;
  value_type (*make_default)() = nullptr;
  bool (*omit)(const value_type&) = nullptr;

  constexpr Field required() const {
    Field f = *this;
    f.rule = ReadRule::required;
    return f;
  }
  // Missing: the kind's zero value, or what `fn` returns.
  constexpr Field defaulted(value_type (*fn)() = nullptr) const {
    Field f = *this;
    f.rule = ReadRule::defaulted;
    f.make_default = fn;
    return f;
  }
  // Left out entirely, key and value, when `fn` holds.
  constexpr Field omit_when(bool (*fn)(const value_type&)) const {
    Field f = *this;
    f.omit = fn;
    return f;
  }

  static value_type& get(owner& o) { return o.*Member; }
  static const value_type& get(const owner& o) { return o.*Member; }

  value_type default_value() const {
    if (make_default) return make_default();
    if constexpr (std::is_arithmetic_v<value_type>) {
      return static_cast<value_type>(default_zero());
    } else {
      return value_type{};
    }
  }
};

template <auto Member, class K = kind_of<typename member_traits<decltype(Member)>::type>>
constexpr Field<Member, K> field(std::string_view key) {
  using T = typename member_traits<decltype(Member)>::type;
  return Field<Member, K>{key, is_optional<T>::value ? ReadRule::optional : ReadRule::required};
}

// Common omit conditions.
constexpr bool is_false(const bool& b) { return !b; }
template <class T>
bool is_empty(const T& v) {
  return v.empty();
}
template <class T>
bool is_unset(const std::optional<T>& v) {
  return !v.has_value();
}

// --- records ---------------------------------------------------------------------

template <class T>
struct RecordDescription;

template <class T>
concept DescribedRecord = requires {
  RecordDescription<T>::name;
  RecordDescription<T>::fields;
};

template <class T>
struct RecordTraits {
  using D = RecordDescription<T>;
  static constexpr auto& fields = D::fields;
  static constexpr std::size_t size = std::tuple_size_v<std::remove_cvref_t<decltype(D::fields)>>;
  static constexpr bool deny_unknown = [] {
    if constexpr (requires { D::deny_unknown_fields; })
      return D::deny_unknown_fields;
    else
      return false;
  }();
  static constexpr bool defaulted_whole = requires { D::default_record(); };

  static constexpr std::array<std::string_view, size> keys = [] {
    std::array<std::string_view, size> k{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((k[I] = std::get<I>(D::fields).key), ...);
    }(std::make_index_sequence<size>{});
    return k;
  }();

  static std::size_t find(std::string_view key, std::size_t hint) {
    for (std::size_t n = 0; n < size; ++n) {
      std::size_t i = hint + n < size ? hint + n : hint + n - size;
      if (keys[i] == key) return i;
    }
    return size;
  }

  static std::vector<std::string_view> key_list() { return {keys.begin(), keys.end()}; }

  template <std::size_t I, class Reader>
  static void read_field(Reader& d, T& out) {
    constexpr auto& f = std::get<I>(D::fields);
    using F = std::remove_cvref_t<decltype(f)>;
    F::kind::read(d, F::get(out));
  }

  template <class Reader>
  static void read_field_at(std::size_t i, Reader& d, T& out) {
    using Fn = void (*)(Reader&, T&);
    static constexpr auto table = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<Fn, size>{&read_field<I, Reader>...};
    }(std::make_index_sequence<size>{});
    table[i](d, out);
  }

  // Fills field I, which the input did not give.
  template <std::size_t I>
  static void fill_missing(T& out, std::optional<T>& whole, bool array_form,
                           std::string_view length_text) {
    constexpr auto& f = std::get<I>(D::fields);
    using F = std::remove_cvref_t<decltype(f)>;
    if constexpr (defaulted_whole) {
      if (f.make_default) {
        F::get(out) = f.make_default();
      } else {
        if (!whole) whole.emplace(D::default_record());
        F::get(out) = std::move(F::get(*whole));
      }
      return;
    } else {
      if (f.rule == ReadRule::defaulted) {
        F::get(out) = f.default_value();
      } else if (f.rule == ReadRule::optional && !array_form) {
        if constexpr (is_optional<typename F::value_type>::value) F::get(out).reset();
      } else if (array_form) {
        throw_invalid_length(I, length_text);
      } else {
        throw_missing_field(f.key);
      }
    }
  }

  template <class W>
  static void write_fields(W& w, const T& v) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (write_field<I>(w, v), ...);
    }(std::make_index_sequence<size>{});
  }

  template <std::size_t I, class W>
  static void write_field(W& w, const T& v) {
    constexpr auto& f = std::get<I>(D::fields);
    using F = std::remove_cvref_t<decltype(f)>;
    const auto& value = F::get(v);
    if (f.omit && f.omit(value)) return;
    w.key(f.key);
    F::kind::write(w, value);
  }
};

// How a record's expecting texts read: "struct NAME" for a plain record,
// "struct variant UNION::VARIANT" for the content of a union variant.
enum class RecordRole : std::uint8_t { plain, variant, external_variant };

template <class T>
struct RecordVisitor {
  using Traits = RecordTraits<T>;
  T& out;
  RecordRole role = RecordRole::plain;

  std::string name_text() const {
    return fmt::format("{}{}", role == RecordRole::plain ? "struct " : "struct variant ",
                       RecordDescription<T>::name);
  }
  std::string expecting() const {
    // Content of an externally tagged variant that is neither object nor array.
    if (role == RecordRole::external_variant) return "struct variant";
    return name_text();
  }
  std::string length_text() const {
    constexpr std::size_t n = Traits::size;
    return fmt::format("{} with {} element{}", name_text(), n, n == 1 ? "" : "s");
  }

  template <class M>
  void visit_map(M& map) {
    std::array<bool, Traits::size> seen{};
    std::size_t hint = 0;
    std::string_view key;
    while (map.next_key(key)) {
      std::size_t i = Traits::find(key, hint);
      if (i == Traits::size) {
        if constexpr (Traits::deny_unknown) throw_unknown_field(key, Traits::key_list());
        map.skip_value();
        continue;
      }
      if (seen[i]) throw_duplicate_field(Traits::keys[i]);
      seen[i] = true;
      hint = i + 1 < Traits::size ? i + 1 : 0;
      map.next_value([&](auto& d) { Traits::read_field_at(i, d, out); });
    }
    std::optional<T> whole;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((seen[I] ? void() : Traits::template fill_missing<I>(out, whole, false, {})), ...);
    }(std::make_index_sequence<Traits::size>{});
  }

  template <class S>
  void visit_seq(S& seq) {
    std::optional<T> whole;
    bool ended = false;
    std::string length;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (([&] {
         if (!ended) {
           ended = !seq.next_element(
               [&](auto& d) { Traits::template read_field<I>(d, out); });
         }
         if (ended) {
           if (length.empty()) length = length_text();
           Traits::template fill_missing<I>(out, whole, true, length);
         }
       }()),
       ...);
    }(std::make_index_sequence<Traits::size>{});
  }
};

template <class T>
struct RecordKind {
  using type = T;
  template <class D>
  static void read(D& d, T& out) {
    RecordVisitor<T> v{out};
    d.deserialize_struct(v);
  }
  template <class W>
  static void write(W& w, const T& v) {
    w.begin_object();
    RecordTraits<T>::write_fields(w, v);
    w.end_object();
  }
};

template <DescribedRecord T>
struct DefaultKindOf<T> {
  using type = RecordKind<T>;
};

// --- plain enumerations ------------------------------------------------------------

// template <> struct EnumDescription<ThemeMode> {
//   static constexpr std::string_view name = "ThemeMode";
//   static constexpr std::array<std::string_view, 3> spellings{"system", "light", "dark"};
// };
// The enumerators are numbered 0..N-1 in the order of the spellings.
template <class E>
struct EnumDescription;

template <class E>
concept DescribedEnum = std::is_enum_v<E> && requires { EnumDescription<E>::spellings; };

// Variant identification shared by enumerations and unions.
template <std::size_t N>
struct Spellings {
  const std::array<std::string_view, N>& names;
  std::size_t index_of(std::string_view s) const {
    for (std::size_t i = 0; i < N; ++i) {
      if (names[i] == s) return i;
    }
    throw_unknown_variant(s, std::vector<std::string_view>(names.begin(), names.end()));
  }
  std::size_t index_of_number(std::uint64_t n) const {
    if (n < N) return static_cast<std::size_t>(n);
    throw_invalid_value(Unexpected::of_unsigned(n),
                        fmt::format("variant index 0 <= i < {}", N));
  }
};

template <class E>
struct EnumKind {
  using type = E;
  static constexpr auto& spellings = EnumDescription<E>::spellings;
  static constexpr std::size_t size = spellings.size();

  struct Reader : Spellings<size> {
    E& out;
    template <class A>
    void visit_variant(std::size_t i, A& access) {
      access.unit();
      out = static_cast<E>(i);
    }
  };
  template <class D>
  static void read(D& d, E& out) {
    Reader r{{spellings}, out};
    d.deserialize_enum(r);
  }
  template <class W>
  static void write(W& w, E v) {
    w.string(spelling(v));
  }
  static std::string_view spelling(E v) { return spellings[static_cast<std::size_t>(v)]; }
};

template <DescribedEnum E>
struct DefaultKindOf<E> {
  using type = EnumKind<E>;
};

// --- unions --------------------------------------------------------------------------

enum class UnionForm : std::uint8_t {
  external,  // "spelling" or {"spelling": content}
  internal,  // {"TAG": "spelling", ...fields}
  adjacent,  // {"TAG": "spelling", "CONTENT": content}
  untagged,  // content alone
};

// A variant without data. `name` is the variant's name in texts such as
// "unit variant Action::OpenOverride".
template <class Alt>
struct UnitVariant {
  using alternative = Alt;
  static constexpr int style = 0;
  std::string_view spelling;
  std::string_view name = {};
};

// A variant carrying one value: the member `Member` of the alternative, or
// the alternative itself when `Member` is nullptr.
template <class Alt, auto Member, class K>
struct NewtypeVariant {
  using alternative = Alt;
  using kind = K;
  static constexpr int style = 1;
  std::string_view spelling;
  std::string_view name = {};

  static auto& content(Alt& a) {
    if constexpr (std::is_same_v<decltype(Member), std::nullptr_t>)
      return a;
    else
      return a.*Member;
  }
  static const auto& content(const Alt& a) {
    if constexpr (std::is_same_v<decltype(Member), std::nullptr_t>)
      return a;
    else
      return a.*Member;
  }
};

// A variant carrying a record: the alternative is a described record whose
// name reads "UNION::VARIANT".
template <class Alt>
struct StructVariant {
  using alternative = Alt;
  static constexpr int style = 2;
  std::string_view spelling;
};

template <class Alt>
constexpr UnitVariant<Alt> unit_variant(std::string_view spelling, std::string_view name = {}) {
  return {spelling, name};
}
template <class Alt, auto Member = nullptr>
constexpr auto newtype_variant(std::string_view spelling) {
  using T = std::remove_cvref_t<decltype([] {
    if constexpr (std::is_same_v<decltype(Member), std::nullptr_t>)
      return std::type_identity<Alt>{};
    else
      return std::type_identity<typename member_traits<decltype(Member)>::type>{};
  }())>::type;
  return NewtypeVariant<Alt, Member, kind_of<T>>{spelling};
}
template <class Alt>
constexpr StructVariant<Alt> struct_variant(std::string_view spelling) {
  return {spelling};
}

// template <> struct UnionDescription<Command> {
//   static constexpr std::string_view name = "Command";
//   static constexpr UnionForm form = UnionForm::internal;
//   static constexpr std::string_view tag = "command";       (internal, adjacent)
//   static constexpr std::string_view content = "data";      (adjacent)
//   static constexpr auto variants = std::make_tuple(...);   one per alternative, in order
// };
template <class U>
struct UnionDescription;

template <class U>
concept DescribedUnion = requires {
  UnionDescription<U>::variants;
  UnionDescription<U>::form;
};

template <class Alt>
struct UntaggedUnitVisitor {
  std::string text;
  std::string expecting() const { return text; }
  void visit_unit() {}
};

template <class U>
struct UnionTraits {
  using D = UnionDescription<U>;
  static constexpr std::size_t size =
      std::tuple_size_v<std::remove_cvref_t<decltype(D::variants)>>;
  static_assert(size == std::variant_size_v<U>, "one description per alternative");

  static constexpr std::array<std::string_view, size> spellings = [] {
    std::array<std::string_view, size> s{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((s[I] = std::get<I>(D::variants).spelling), ...);
    }(std::make_index_sequence<size>{});
    return s;
  }();

  template <std::size_t I>
  static constexpr auto& variant() {
    return std::get<I>(D::variants);
  }
  template <std::size_t I>
  using variant_t = std::remove_cvref_t<decltype(std::get<I>(D::variants))>;

  static bool is_unit(std::size_t i) {
    static constexpr auto units = []<std::size_t... I>(std::index_sequence<I...>) {
      return std::array<bool, size>{(variant_t<I>::style == 0)...};
    }(std::make_index_sequence<size>{});
    return units[i];
  }

  // Calls f(std::integral_constant<size_t, i>{}).
  template <class F>
  static void dispatch(std::size_t i, F&& f) {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      ((i == I ? (f(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
    }(std::make_index_sequence<size>{});
  }

  static std::string variant_name(std::size_t i) {
    std::string out;
    dispatch(i, [&](auto I) {
      using V = variant_t<I>;
      if constexpr (V::style == 2) {
        out = std::string(RecordDescription<typename V::alternative>::name);
      } else {
        out = fmt::format("{}::{}", D::name, variant<I>().name);
      }
    });
    return out;
  }

  // Reads the content of variant I (a value, a record or nothing) with
  // `d`, a reader positioned at that content; `record_role` names the
  // expecting text for record contents.
  template <std::size_t I, class Reader>
  static void read_content_any(Reader& d, U& out, RecordRole record_role) {
    using V = variant_t<I>;
    using Alt = typename V::alternative;
    auto& alt = out.template emplace<I>();
    if constexpr (V::style == 0) {
      UntaggedUnitVisitor<Alt> v{"unit variant " + variant_name(I)};
      d.deserialize_any(v);
    } else if constexpr (V::style == 1) {
      V::kind::read(d, V::content(alt));
    } else {
      RecordVisitor<Alt> v{alt, record_role};
      d.deserialize_any(v);
    }
  }
};

// Reads a variant of an externally tagged union (or a plain spelling).
template <class U>
struct ExternalReader : Spellings<UnionTraits<U>::size> {
  using Traits = UnionTraits<U>;
  U& out;
  template <class A>
  void visit_variant(std::size_t i, A& access) {
    Traits::dispatch(i, [&](auto I) {
      using V = typename Traits::template variant_t<I>;
      if constexpr (V::style == 0) {
        access.unit();
        out.template emplace<I>();
      } else if constexpr (V::style == 1) {
        access.newtype([&](auto& d) {
          auto& alt = out.template emplace<I>();
          V::kind::read(d, V::content(alt));
        });
      } else {
        auto& alt = out.template emplace<I>();
        RecordVisitor<typename V::alternative> v{alt, RecordRole::external_variant};
        access.struct_variant(v);
      }
    });
  }
};

// Identifies a variant from either form of a plain enumeration and requires
// it to carry nothing there (the tag of an adjacently tagged union).
template <std::size_t N>
struct TagReader : Spellings<N> {
  std::size_t& index;
  template <class A>
  void visit_variant(std::size_t i, A& access) {
    access.unit();
    index = i;
  }
};

// Collects an internally tagged union's object: the tag, and every other
// member buffered in order.
template <std::size_t N>
struct TaggedContentVisitor {
  Spellings<N> ids;
  std::string_view tag;
  std::string_view union_name;
  std::optional<std::size_t> index = std::nullopt;
  Content content = {};

  std::string expecting() const { return fmt::format("internally tagged enum {}", union_name); }

  template <class M>
  void visit_map(M& map) {
    Content::Map members;
    std::string_view key;
    while (map.next_key(key)) {
      if (key == tag) {
        if (index) throw_duplicate_field(tag);
        std::size_t i = 0;
        map.next_value([&](auto& d) {
          VariantIdentifierVisitor<Spellings<N>> v{ids, i};
          d.deserialize_identifier(v);
        });
        index = i;
      } else {
        members.emplace_back(std::string(key), Content{});
        map.next_value([&](auto& d) { read_content(d, members.back().second); });
      }
    }
    if (!index) throw_missing_field(tag);
    content.value = std::move(members);
  }

  template <class S>
  void visit_seq(S& seq) {
    std::size_t i = 0;
    bool got = seq.next_element([&](auto& d) {
      VariantIdentifierVisitor<Spellings<N>> v{ids, i};
      d.deserialize_identifier(v);
    });
    if (!got) throw_missing_field(tag);
    index = i;
    Content::Seq rest;
    while (seq.next_element([&](auto& d) {
      rest.emplace_back();
      read_content(d, rest.back());
    })) {
    }
    content.value = std::move(rest);
  }
};

template <class U>
struct AdjacentVisitor {
  using Traits = UnionTraits<U>;
  using D = typename Traits::D;
  U& out;

  std::string expecting() const { return fmt::format("adjacently tagged enum {}", D::name); }

  enum class Key { none, tag, content };

  template <class M>
  static Key next_relevant(M& map) {
    std::string_view key;
    while (map.next_key(key)) {
      if (key == D::tag) return Key::tag;
      if (key == D::content) return Key::content;
      map.skip_value();
    }
    return Key::none;
  }

  template <class M>
  std::size_t read_tag(M& map) {
    std::size_t index = 0;
    map.next_value([&](auto& d) {
      TagReader<Traits::size> r{{Traits::spellings}, index};
      d.deserialize_enum(r);
    });
    return index;
  }

  template <class Reader>
  void read_content(std::size_t index, Reader& d) {
    Traits::dispatch(index, [&](auto I) {
      Traits::template read_content_any<I>(d, out, RecordRole::variant);
    });
  }

  template <class M>
  void expect_end(M& map) {
    switch (next_relevant(map)) {
      case Key::tag: throw_duplicate_field(D::tag);
      case Key::content: throw_duplicate_field(D::content);
      case Key::none: return;
    }
  }

  template <class M>
  void visit_map(M& map) {
    Key first = next_relevant(map);
    if (first == Key::none) throw_missing_field(D::tag);
    if (first == Key::tag) {
      std::size_t index = read_tag(map);
      Key second = next_relevant(map);
      if (second == Key::tag) throw_duplicate_field(D::tag);
      if (second == Key::content) {
        map.next_value([&](auto& d) { read_content(index, d); });
        expect_end(map);
        return;
      }
      if (!Traits::is_unit(index)) throw_missing_field(D::content);
      Traits::dispatch(index, [&](auto I) { out.template emplace<I>(); });
      return;
    }
    // The content came first: buffer it until the tag is known.
    Content buffered;
    map.next_value([&](auto& d) { codec::read_content(d, buffered); });
    Key second = next_relevant(map);
    if (second == Key::content) throw_duplicate_field(D::content);
    if (second == Key::none) throw_missing_field(D::tag);
    std::size_t index = read_tag(map);
    ContentReader reader(buffered);
    read_content(index, reader);
    expect_end(map);
  }

  template <class S>
  void visit_seq(S& seq) {
    std::size_t index = 0;
    Spellings<Traits::size> ids{Traits::spellings};
    if (!seq.next_element([&](auto& d) {
          VariantIdentifierVisitor<Spellings<Traits::size>> v{ids, index};
          d.deserialize_identifier(v);
        })) {
      throw_invalid_length(0, expecting());
    }
    if (!seq.next_element([&](auto& d) { read_content(index, d); })) {
      throw_invalid_length(1, expecting());
    }
  }
};

template <class U>
struct UnionKind {
  using type = U;
  using Traits = UnionTraits<U>;
  using D = typename Traits::D;

  template <class Reader>
  static void read(Reader& d, U& out) {
    if constexpr (D::form == UnionForm::external) {
      ExternalReader<U> r{{Traits::spellings}, out};
      d.deserialize_enum(r);
    } else if constexpr (D::form == UnionForm::internal) {
      read_internal(d, out);
    } else if constexpr (D::form == UnionForm::adjacent) {
      AdjacentVisitor<U> v{out};
      d.deserialize_struct(v);
    } else {
      read_untagged(d, out);
    }
  }

  template <class Reader>
  static void read_internal(Reader& d, U& out) {
    TaggedContentVisitor<Traits::size> tagged{{Traits::spellings}, D::tag, D::name};
    d.deserialize_any(tagged);
    Traits::dispatch(*tagged.index,
                     [&](auto I) { read_internal_variant<I()>(tagged.content, out); });
  }

  template <std::size_t I>
  static void read_internal_variant(const Content& content, U& out) {
    using V = typename Traits::template variant_t<I>;
    auto& alt = out.template emplace<I>();
    ContentReader reader(content);
    if constexpr (V::style == 0) {
      // Further members are ignored; further array elements are not.
      const auto* seq = std::get_if<Content::Seq>(&content.value);
      if (seq && !seq->empty()) {
        throw_invalid_length(seq->size(), elements_expected(0, "sequence"));
      }
    } else if constexpr (V::style == 1) {
      V::kind::read(reader, V::content(alt));
    } else {
      RecordVisitor<typename V::alternative> v{alt, RecordRole::variant};
      reader.deserialize_struct(v);
    }
  }

  template <class Reader>
  static void read_untagged(Reader& d, U& out) {
    Content content;
    read_content(d, content);
    for (std::size_t i = 0; i < Traits::size; ++i) {
      try {
        U candidate;
        ContentReader reader(content);
        Traits::dispatch(i, [&](auto I) {
          Traits::template read_content_any<I>(reader, candidate, RecordRole::variant);
        });
        out = std::move(candidate);
        return;
      } catch (CodecError&) {
      }
    }
    throw_error(fmt::format("data did not match any variant of untagged enum {}", D::name));
  }

  template <class W>
  static void write(W& w, const U& v) {
    Traits::dispatch(v.index(), [&](auto I) {
      using V = typename Traits::template variant_t<I>;
      const auto& alt = std::get<I>(v);
      constexpr auto& desc = Traits::template variant<I>();
      if constexpr (D::form == UnionForm::external) {
        if constexpr (V::style == 0) {
          w.string(desc.spelling);
        } else {
          w.begin_object();
          w.key(desc.spelling);
          write_content<V>(w, alt);
          w.end_object();
        }
      } else if constexpr (D::form == UnionForm::internal) {
        w.begin_object();
        w.key(D::tag);
        w.string(desc.spelling);
        if constexpr (V::style == 1) {
          using Inner = std::remove_cvref_t<decltype(V::content(alt))>;
          static_assert(DescribedRecord<Inner>, "internally tagged content must be a record");
          RecordTraits<Inner>::write_fields(w, V::content(alt));
        } else if constexpr (V::style == 2) {
          RecordTraits<typename V::alternative>::write_fields(w, alt);
        }
        w.end_object();
      } else if constexpr (D::form == UnionForm::adjacent) {
        w.begin_object();
        w.key(D::tag);
        w.string(desc.spelling);
        if constexpr (V::style != 0) {
          w.key(D::content);
          write_content<V>(w, alt);
        }
        w.end_object();
      } else {
        if constexpr (V::style == 0)
          w.null();
        else
          write_content<V>(w, alt);
      }
    });
  }

  template <class V, class W>
  static void write_content(W& w, const typename V::alternative& alt) {
    if constexpr (V::style == 1)
      V::kind::write(w, V::content(alt));
    else
      RecordKind<typename V::alternative>::write(w, alt);
  }
};

template <class U>
  requires DescribedUnion<U>
struct DefaultKindOf<U> {
  using type = UnionKind<U>;
};

}  // namespace codec
}  // namespace vantrell::core
