#include "client-core/yaml/yaml_value.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace vantrell::core {

// --- tagged values -------------------------------------------------------------

YamlTagged::YamlTagged() : value_(std::make_unique<YamlValue>()) {}
YamlTagged::YamlTagged(std::string tag, YamlValue value)
    : tag_(std::move(tag)), value_(std::make_unique<YamlValue>(std::move(value))) {}
YamlTagged::YamlTagged(const YamlTagged& other)
    : tag_(other.tag_), value_(std::make_unique<YamlValue>(*other.value_)) {}
YamlTagged::YamlTagged(YamlTagged&&) noexcept = default;
YamlTagged& YamlTagged::operator=(const YamlTagged& other) {
  if (this != &other) {
    tag_ = other.tag_;
    value_ = std::make_unique<YamlValue>(*other.value_);
  }
  return *this;
}
YamlTagged& YamlTagged::operator=(YamlTagged&&) noexcept = default;
YamlTagged::~YamlTagged() = default;

// --- identity of keys ------------------------------------------------------------

namespace {

void append_number(std::string& out, char kind, auto n) {
  char buffer[32];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  out += kind;
  out.append(buffer, result.ptr);
  out += ';';
}

void append_text(std::string& out, char kind, std::string_view text) {
  out += kind;
  char buffer[24];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, text.size());
  out.append(buffer, result.ptr);
  out += ':';
  out += text;
}

void append_identity(std::string& out, const YamlValue& v) {
  const auto& s = v.storage();
  switch (s.index()) {
    case 0:
      out += "n;";
      return;
    case 1:
      out += std::get<bool>(s) ? "t;" : "f;";
      return;
    case 2:
      append_number(out, 'u', std::get<std::uint64_t>(s));
      return;
    case 3: {
      std::int64_t i = std::get<std::int64_t>(s);
      if (i >= 0)
        append_number(out, 'u', static_cast<std::uint64_t>(i));
      else
        append_number(out, 'i', i);
      return;
    }
    case 4: {
      double d = std::get<double>(s);
      if (std::isnan(d))
        out += "dnan;";
      else if (d == 0)
        out += "d0;";
      else
        append_number(out, 'd', d);
      return;
    }
    case 5:
      append_text(out, 's', std::get<YamlString>(s).text);
      return;
    case 6:
      out += '[';
      for (const auto& e : std::get<YamlSequence>(s))
        append_identity(out, e);
      out += ']';
      return;
    case 7:
      out += '{';
      for (const auto& e : std::get<YamlMapping>(s)) {
        append_identity(out, e.key);
        append_identity(out, e.value);
      }
      out += '}';
      return;
    default: {
      const auto& t = std::get<YamlTagged>(s);
      append_text(out, '!', t.tag());
      append_identity(out, t.value());
      return;
    }
  }
}

std::string string_identity(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  append_text(out, 's', text);
  return out;
}

}  // namespace

std::string yaml_key_identity(const YamlValue& key) {
  std::string out;
  append_identity(out, key);
  return out;
}

std::string_view yaml_kind_name(YamlValue::Kind kind) {
  switch (kind) {
    case YamlValue::Kind::null:
      return "null";
    case YamlValue::Kind::boolean:
      return "boolean";
    case YamlValue::Kind::integer:
      return "integer";
    case YamlValue::Kind::floating:
      return "float";
    case YamlValue::Kind::string:
      return "string";
    case YamlValue::Kind::sequence:
      return "sequence";
    case YamlValue::Kind::mapping:
      return "mapping";
    case YamlValue::Kind::tagged:
      return "tagged value";
  }
  return "value";
}

// --- values ------------------------------------------------------------------------

std::optional<std::int64_t> YamlValue::as_i64() const {
  if (const auto* u = std::get_if<std::uint64_t>(&storage_)) {
    if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*u);
    }
    return std::nullopt;
  }
  if (const auto* i = std::get_if<std::int64_t>(&storage_)) return *i;
  return std::nullopt;
}

std::optional<std::uint64_t> YamlValue::as_u64() const {
  if (const auto* u = std::get_if<std::uint64_t>(&storage_)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&storage_); i && *i >= 0) {
    return static_cast<std::uint64_t>(*i);
  }
  return std::nullopt;
}

bool operator==(const YamlValue& a, const YamlValue& b) {
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case YamlValue::Kind::null:
      return true;
    case YamlValue::Kind::boolean:
      return a.as_bool() == b.as_bool();
    case YamlValue::Kind::integer: {
      auto au = a.as_u64();
      auto bu = b.as_u64();
      if (au || bu) return au == bu;
      return a.as_i64() == b.as_i64();
    }
    case YamlValue::Kind::floating: {
      double x = a.as_float();
      double y = b.as_float();
      return x == y || (std::isnan(x) && std::isnan(y));
    }
    case YamlValue::Kind::string:
      return a.as_string() == b.as_string();
    case YamlValue::Kind::sequence:
      return a.as_sequence() == b.as_sequence();
    case YamlValue::Kind::mapping:
      return a.as_mapping() == b.as_mapping();
    case YamlValue::Kind::tagged:
      return a.as_tagged().tag() == b.as_tagged().tag() &&
             a.as_tagged().value() == b.as_tagged().value();
  }
  return false;
}

// --- mappings --------------------------------------------------------------------

YamlMapping::YamlMapping(const YamlMapping& other) : entries_(other.entries_) {
  if (other.index_) index_ = std::make_unique<Index>(*other.index_);
}

YamlMapping& YamlMapping::operator=(const YamlMapping& other) {
  if (this != &other) {
    entries_ = other.entries_;
    index_ = other.index_ ? std::make_unique<Index>(*other.index_) : nullptr;
  }
  return *this;
}

YamlMapping::~YamlMapping() = default;

YamlMapping YamlMapping::from_distinct(std::vector<YamlEntry> entries) {
  YamlMapping m;
  m.entries_ = std::move(entries);
  if (m.entries_.size() > kIndexThreshold) m.build_index();
  return m;
}

std::vector<YamlEntry> YamlMapping::take_entries() {
  index_.reset();
  std::vector<YamlEntry> out;
  out.swap(entries_);
  return out;
}

void YamlMapping::build_index() {
  index_ = std::make_unique<Index>();
  index_->reserve(entries_.size() * 2);
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    index_->emplace(yaml_key_identity(entries_[i].key), i);
  }
}

std::optional<std::size_t> YamlMapping::lookup(const YamlValue& key,
                                               const std::string* identity) const {
  if (index_) {
    auto it = identity ? index_->find(*identity) : index_->find(yaml_key_identity(key));
    if (it == index_->end()) return std::nullopt;
    return it->second;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    if (entries_[i].key == key) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> YamlMapping::lookup_string(std::string_view key) const {
  if (index_) {
    auto it = index_->find(string_identity(key));
    if (it == index_->end()) return std::nullopt;
    return it->second;
  }
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const std::string* s = entries_[i].key.if_string();
    if (s && *s == key) return i;
  }
  return std::nullopt;
}

const YamlValue* YamlMapping::find_text(std::string_view key) const {
  auto i = lookup_string(key);
  return i ? &entries_[*i].value : nullptr;
}
YamlValue* YamlMapping::find_text(std::string_view key) {
  auto i = lookup_string(key);
  return i ? &entries_[*i].value : nullptr;
}
const YamlValue* YamlMapping::find(const YamlValue& key) const {
  auto i = lookup(key, nullptr);
  return i ? &entries_[*i].value : nullptr;
}
YamlValue* YamlMapping::find(const YamlValue& key) {
  auto i = lookup(key, nullptr);
  return i ? &entries_[*i].value : nullptr;
}
std::optional<std::size_t> YamlMapping::position(const YamlValue& key) const {
  return lookup(key, nullptr);
}

YamlValue& YamlMapping::set(YamlValue key, YamlValue value) {
  std::string identity;
  if (index_) identity = yaml_key_identity(key);
  if (auto i = lookup(key, index_ ? &identity : nullptr)) {
    entries_[*i].value = std::move(value);
    return entries_[*i].value;
  }
  entries_.push_back(YamlEntry{std::move(key), std::move(value)});
  if (index_) {
    index_->emplace(std::move(identity), entries_.size() - 1);
  } else if (entries_.size() > kIndexThreshold) {
    build_index();
  }
  return entries_.back().value;
}

void YamlMapping::append_absent(YamlValue key, YamlValue value) {
  if (index_) index_->emplace(yaml_key_identity(key), entries_.size());
  entries_.push_back(YamlEntry{std::move(key), std::move(value)});
  if (!index_ && entries_.size() > kIndexThreshold) build_index();
}

YamlValue& YamlMapping::set_text(std::string_view key, YamlValue value) {
  if (auto i = lookup_string(key)) {
    entries_[*i].value = std::move(value);
    return entries_[*i].value;
  }
  entries_.push_back(YamlEntry{YamlValue(std::string(key)), std::move(value)});
  if (index_) {
    index_->emplace(string_identity(key), entries_.size() - 1);
  } else if (entries_.size() > kIndexThreshold) {
    build_index();
  }
  return entries_.back().value;
}

namespace {

using KeyIndex = std::unordered_map<std::string, std::size_t>;

std::optional<YamlValue> swap_remove(std::vector<YamlEntry>& entries,
                                     std::unique_ptr<KeyIndex>& index,
                                     std::optional<std::size_t> found) {
  if (!found) return std::nullopt;
  std::size_t i = *found;
  std::optional<YamlValue> out(std::move(entries[i].value));
  if (index) index->erase(yaml_key_identity(entries[i].key));
  std::size_t last = entries.size() - 1;
  if (i != last) {
    entries[i] = std::move(entries[last]);
    if (index) (*index)[yaml_key_identity(entries[i].key)] = i;
  }
  entries.pop_back();
  return out;
}

}  // namespace

std::optional<YamlValue> YamlMapping::remove_text(std::string_view key) {
  return swap_remove(entries_, index_, lookup_string(key));
}

std::optional<YamlValue> YamlMapping::remove(const YamlValue& key) {
  return swap_remove(entries_, index_, lookup(key, nullptr));
}

void YamlMapping::clear() {
  entries_.clear();
  index_.reset();
}

bool operator==(const YamlMapping& a, const YamlMapping& b) {
  if (a.entries_.size() != b.entries_.size()) return false;
  for (std::size_t i = 0; i < a.entries_.size(); ++i) {
    if (!(a.entries_[i].key == b.entries_[i].key) ||
        !(a.entries_[i].value == b.entries_[i].value)) {
      return false;
    }
  }
  return true;
}

}  // namespace vantrell::core
