#pragma once

// The in-memory YAML value of the configuration code: typed scalars, strings
// that remember how they were written, sequences, mappings that keep their
// keys in order, and values under a tag the reader does not resolve.
//
// A mapping is ordered: setting a key that exists replaces its value in
// place, setting a new key appends it, and removing a key moves the last
// entry into the removed entry's place (swap removal).

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "client-core/yaml/yaml_events.hpp"

namespace vantrell::core {

class YamlValue;

struct YamlString {
  std::string text;
  YamlScalarStyle style = YamlScalarStyle::any;
};

using YamlSequence = std::vector<YamlValue>;

// A value under a tag other than YAML's own scalar and collection tags, for
// example "!custom" or "tag:yaml.org,2002:binary"; kept and written back.
class YamlTagged {
 public:
  YamlTagged();
  YamlTagged(std::string tag, YamlValue value);
  YamlTagged(const YamlTagged& other);
  YamlTagged(YamlTagged&&) noexcept;
  YamlTagged& operator=(const YamlTagged& other);
  YamlTagged& operator=(YamlTagged&&) noexcept;
  ~YamlTagged();

  const std::string& tag() const { return tag_; }
  // The tagged content; a tagged scalar's content is its text as a string.
  const YamlValue& value() const { return *value_; }
  YamlValue& value() { return *value_; }

 private:
  std::string tag_;
  std::unique_ptr<YamlValue> value_;
};

struct YamlEntry;

// A key given as text: std::string, std::string_view, a string literal.
template <class K>
concept TextKey = std::convertible_to<const K&, std::string_view>;

class YamlMapping {
 public:
  YamlMapping() = default;
  // A mapping of entries whose keys the caller knows to be distinct.
  static YamlMapping from_distinct(std::vector<YamlEntry> entries);
  YamlMapping(const YamlMapping& other);
  YamlMapping(YamlMapping&&) noexcept = default;
  YamlMapping& operator=(const YamlMapping& other);
  YamlMapping& operator=(YamlMapping&&) noexcept = default;
  ~YamlMapping();

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Lookups. The text forms (anything that converts to std::string_view)
  // match string keys only, whatever their style.
  template <TextKey K>
  const YamlValue* find(const K& key) const {
    return find_text(key);
  }
  template <TextKey K>
  YamlValue* find(const K& key) {
    return find_text(key);
  }
  const YamlValue* find(const YamlValue& key) const;
  YamlValue* find(const YamlValue& key);
  template <TextKey K>
  bool contains(const K& key) const {
    return find_text(key) != nullptr;
  }
  bool contains(const YamlValue& key) const { return find(key) != nullptr; }
  template <TextKey K>
  std::optional<std::size_t> position(const K& key) const {
    return lookup_string(key);
  }
  std::optional<std::size_t> position(const YamlValue& key) const;

  // Sets `key` to `value`: an existing key keeps its place (and its own
  // spelling), a new key is appended at the end. Returns the stored value,
  // valid until the mapping changes.
  YamlValue& set(YamlValue key, YamlValue value);
  template <TextKey K>
  YamlValue& set(const K& key, YamlValue value);

  // Appends an entry whose key the caller knows to be absent (a reader that
  // has just refused duplicates), without looking it up again.
  void append_absent(YamlValue key, YamlValue value);

  // Removes `key` and returns its value; the last entry takes its place.
  // Nothing happens (and nothing is returned) when the key is absent.
  template <TextKey K>
  std::optional<YamlValue> remove(const K& key);
  std::optional<YamlValue> remove(const YamlValue& key);

  void clear();
  // Moves the entries out in order, leaving the mapping empty.
  std::vector<YamlEntry> take_entries();

  // The entries in order. Keys cannot be changed in place; values can.
  const YamlEntry& entry(std::size_t i) const;
  YamlValue& value_at(std::size_t i);
  std::vector<YamlEntry>::const_iterator begin() const;
  std::vector<YamlEntry>::const_iterator end() const;

  // Equal when both hold equal entries in the same order.
  friend bool operator==(const YamlMapping& a, const YamlMapping& b);

 private:
  using Index = std::unordered_map<std::string, std::size_t>;
  // Mappings larger than this keep a hash index of their keys.
  static constexpr std::size_t kIndexThreshold = 16;

  std::optional<std::size_t> lookup(const YamlValue& key, const std::string* canonical) const;
  std::optional<std::size_t> lookup_string(std::string_view key) const;
  const YamlValue* find_text(std::string_view key) const;
  YamlValue* find_text(std::string_view key);
  YamlValue& set_text(std::string_view key, YamlValue value);
  std::optional<YamlValue> remove_text(std::string_view key);
  void build_index();

  std::vector<YamlEntry> entries_;
  std::unique_ptr<Index> index_;
};

class YamlValue {
 public:
  enum class Kind : std::uint8_t {
    null,
    boolean,
    integer,
    floating,
    string,
    sequence,
    mapping,
    tagged,
  };
  struct Null {};
  // Non-negative integers are held unsigned, negative ones signed.
  using Storage = std::variant<Null, bool, std::uint64_t, std::int64_t, double, YamlString,
                               YamlSequence, YamlMapping, YamlTagged>;

  YamlValue() = default;
  YamlValue(std::nullptr_t) {}
  YamlValue(bool b) : storage_(b) {}
  YamlValue(int v) : storage_(from_signed(v)) {}
  YamlValue(unsigned v) : storage_(static_cast<std::uint64_t>(v)) {}
  YamlValue(long v) : storage_(from_signed(v)) {}
  YamlValue(unsigned long v) : storage_(static_cast<std::uint64_t>(v)) {}
  YamlValue(long long v) : storage_(from_signed(v)) {}
  YamlValue(unsigned long long v) : storage_(static_cast<std::uint64_t>(v)) {}
  YamlValue(double v) : storage_(v) {}
  YamlValue(std::string s, YamlScalarStyle style = YamlScalarStyle::any)
      : storage_(YamlString{std::move(s), style}) {}
  YamlValue(std::string_view s) : storage_(YamlString{std::string(s)}) {}
  YamlValue(const char* s) : storage_(YamlString{std::string(s)}) {}
  YamlValue(YamlString s) : storage_(std::move(s)) {}
  YamlValue(YamlSequence s) : storage_(std::move(s)) {}
  YamlValue(YamlMapping m) : storage_(std::move(m)) {}
  YamlValue(YamlTagged t) : storage_(std::move(t)) {}

  Kind kind() const {
    // The alternatives in the order of Storage.
    static constexpr Kind kinds[] = {Kind::null,     Kind::boolean,  Kind::integer,
                                     Kind::integer,  Kind::floating, Kind::string,
                                     Kind::sequence, Kind::mapping,  Kind::tagged};
    static_assert(std::variant_size_v<Storage> == std::size(kinds));
    return kinds[storage_.index()];
  }
  bool is_null() const { return std::holds_alternative<Null>(storage_); }
  bool is_bool() const { return std::holds_alternative<bool>(storage_); }
  bool is_integer() const {
    return std::holds_alternative<std::uint64_t>(storage_) ||
           std::holds_alternative<std::int64_t>(storage_);
  }
  bool is_float() const { return std::holds_alternative<double>(storage_); }
  bool is_number() const { return is_integer() || is_float(); }
  bool is_string() const { return std::holds_alternative<YamlString>(storage_); }
  bool is_sequence() const { return std::holds_alternative<YamlSequence>(storage_); }
  bool is_mapping() const { return std::holds_alternative<YamlMapping>(storage_); }
  bool is_tagged() const { return std::holds_alternative<YamlTagged>(storage_); }

  // Accessors of one kind; calling one for another kind throws
  // std::bad_variant_access, like std::get.
  bool as_bool() const { return std::get<bool>(storage_); }
  double as_float() const { return std::get<double>(storage_); }
  const std::string& as_string() const { return std::get<YamlString>(storage_).text; }
  std::string& as_string() { return std::get<YamlString>(storage_).text; }
  const YamlString& as_yaml_string() const { return std::get<YamlString>(storage_); }
  YamlString& as_yaml_string() { return std::get<YamlString>(storage_); }
  const YamlSequence& as_sequence() const { return std::get<YamlSequence>(storage_); }
  YamlSequence& as_sequence() { return std::get<YamlSequence>(storage_); }
  const YamlMapping& as_mapping() const { return std::get<YamlMapping>(storage_); }
  YamlMapping& as_mapping() { return std::get<YamlMapping>(storage_); }
  const YamlTagged& as_tagged() const { return std::get<YamlTagged>(storage_); }
  YamlTagged& as_tagged() { return std::get<YamlTagged>(storage_); }

  // An integer that fits the type; none for other kinds and other integers.
  std::optional<std::int64_t> as_i64() const;
  std::optional<std::uint64_t> as_u64() const;

  // Pointer forms: nullptr when the value is of another kind.
  const std::string* if_string() const {
    const auto* s = std::get_if<YamlString>(&storage_);
    return s ? &s->text : nullptr;
  }
  const YamlSequence* if_sequence() const { return std::get_if<YamlSequence>(&storage_); }
  YamlSequence* if_sequence() { return std::get_if<YamlSequence>(&storage_); }
  const YamlMapping* if_mapping() const { return std::get_if<YamlMapping>(&storage_); }
  YamlMapping* if_mapping() { return std::get_if<YamlMapping>(&storage_); }

  Storage& storage() { return storage_; }
  const Storage& storage() const { return storage_; }

  // Values compare by content: strings by their text (not their style),
  // floats by value with every NaN equal to every other, mappings by their
  // entries in order.
  friend bool operator==(const YamlValue& a, const YamlValue& b);

 private:
  static Storage from_signed(long long v) {
    if (v >= 0) return Storage(std::in_place_type<std::uint64_t>, static_cast<std::uint64_t>(v));
    return Storage(std::in_place_type<std::int64_t>, static_cast<std::int64_t>(v));
  }

  Storage storage_;
};

struct YamlEntry {
  YamlValue key;
  YamlValue value;
};

template <TextKey K>
YamlValue& YamlMapping::set(const K& key, YamlValue value) {
  return set_text(key, std::move(value));
}
template <TextKey K>
std::optional<YamlValue> YamlMapping::remove(const K& key) {
  return remove_text(key);
}

inline const YamlEntry& YamlMapping::entry(std::size_t i) const {
  return entries_[i];
}
inline YamlValue& YamlMapping::value_at(std::size_t i) {
  return entries_[i].value;
}
inline std::vector<YamlEntry>::const_iterator YamlMapping::begin() const {
  return entries_.begin();
}
inline std::vector<YamlEntry>::const_iterator YamlMapping::end() const {
  return entries_.end();
}

// A text that identifies `key` among the keys of a mapping: equal keys give
// equal texts and different keys different texts.
std::string yaml_key_identity(const YamlValue& key);

// The kind's name as the reader's messages use it ("null", "mapping", ...).
std::string_view yaml_kind_name(YamlValue::Kind kind);

}  // namespace vantrell::core
