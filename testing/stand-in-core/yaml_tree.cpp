#include "yaml_tree.hpp"

#include <yaml.h>

#include <algorithm>
#include <charconv>
#include <map>

#include <fmt/format.h>

namespace stand_in {

const YamlNode* YamlNode::get(std::string_view key) const {
  if (kind != Kind::mapping) return nullptr;
  for (const auto& [k, v] : members) {
    if (k == key) return &v;
  }
  return nullptr;
}

std::optional<std::string> YamlNode::text() const {
  if (kind != Kind::scalar) return std::nullopt;
  return value;
}

std::optional<long long> YamlNode::integer() const {
  if (kind != Kind::scalar || quoted) return std::nullopt;
  long long out = 0;
  const char* begin = value.data();
  const char* end = begin + value.size();
  if (begin != end && *begin == '+') ++begin;
  auto [ptr, ec] = std::from_chars(begin, end, out);
  if (ec != std::errc() || ptr != end) return std::nullopt;
  return out;
}

std::optional<bool> YamlNode::boolean() const {
  if (kind != Kind::scalar || quoted) return std::nullopt;
  static const std::map<std::string, bool, std::less<>> words{
      {"true", true},   {"True", true},   {"TRUE", true},   {"yes", true}, {"on", true},
      {"false", false}, {"False", false}, {"FALSE", false}, {"no", false}, {"off", false}};
  auto it = words.find(value);
  if (it == words.end()) return std::nullopt;
  return it->second;
}

namespace {

class Reader {
 public:
  explicit Reader(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()),
                                 text.size());
  }
  ~Reader() { yaml_parser_delete(&parser_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  std::variant<YamlNode, YamlError> document() {
    Event e;
    if (!next(e)) return error();
    if (e.ev.type != YAML_STREAM_START_EVENT) return YamlError{"yaml: unexpected start"};
    if (!next(e)) return error();
    if (e.ev.type == YAML_STREAM_END_EVENT) return YamlNode{};
    if (e.ev.type != YAML_DOCUMENT_START_EVENT) return YamlError{"yaml: unexpected event"};
    if (!next(e)) return error();
    YamlNode root;
    if (e.ev.type != YAML_DOCUMENT_END_EVENT) {
      if (!node(e, root)) return error();
      if (!next(e)) return error();
    }
    return root;
  }

 private:
  struct Event {
    yaml_event_t ev{};
    bool live = false;
    ~Event() { reset(); }
    void reset() {
      if (live) yaml_event_delete(&ev);
      live = false;
    }
  };

  bool next(Event& e) {
    e.reset();
    if (!yaml_parser_parse(&parser_, &e.ev)) return false;
    e.live = true;
    return true;
  }

  std::variant<YamlNode, YamlError> error() {
    if (!message_.empty()) return YamlError{message_};
    const char* problem = parser_.problem ? parser_.problem : "invalid document";
    return YamlError{fmt::format("yaml: line {}: {}", parser_.problem_mark.line + 1, problem)};
  }

  void remember(const yaml_char_t* anchor, const YamlNode& n) {
    if (anchor) anchors_[reinterpret_cast<const char*>(anchor)] = n;
  }

  static constexpr std::size_t kUsualMembers = 8;

  static std::string_view anchor_of(const yaml_char_t* anchor) {
    return anchor ? std::string_view(reinterpret_cast<const char*>(anchor)) : std::string_view();
  }

  // A plain scalar that reads as null.
  static bool null_word(std::string_view value) {
    return value.empty() || value == "~" || value == "null" || value == "Null" || value == "NULL";
  }

  // Reads the node that starts with event `e` into `out`.
  bool node(Event& e, YamlNode& out) {
    out.line = e.ev.start_mark.line + 1;
    switch (e.ev.type) {
      case YAML_ALIAS_EVENT: {
        auto it = anchors_.find(anchor_of(e.ev.data.alias.anchor));
        if (it == anchors_.end()) {
          message_ = fmt::format("yaml: line {}: unknown anchor", out.line);
          return false;
        }
        out = it->second;
        return true;
      }
      case YAML_SCALAR_EVENT: {
        const std::string_view value(reinterpret_cast<const char*>(e.ev.data.scalar.value),
                                     e.ev.data.scalar.length);
        const bool plain = e.ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        if (plain && null_word(value)) {
          out.kind = YamlNode::Kind::null;
        } else {
          out.kind = YamlNode::Kind::scalar;
          out.value.assign(value);
          out.quoted = !plain;
        }
        remember(e.ev.data.scalar.anchor, out);
        return true;
      }
      case YAML_SEQUENCE_START_EVENT: {
        const std::string anchor(anchor_of(e.ev.data.sequence_start.anchor));
        out.kind = YamlNode::Kind::sequence;
        // The event is done with: its storage goes before the items are read.
        e.reset();
        for (Event item;;) {
          if (!next(item)) return false;
          if (item.ev.type == YAML_SEQUENCE_END_EVENT) break;
          if (!node(item, out.items.emplace_back())) return false;
        }
        if (!anchor.empty()) anchors_[anchor] = out;
        return true;
      }
      case YAML_MAPPING_START_EVENT: {
        const std::string anchor(anchor_of(e.ev.data.mapping_start.anchor));
        out.kind = YamlNode::Kind::mapping;
        e.reset();
        if (!mapping(out)) return false;
        if (!anchor.empty()) anchors_[anchor] = out;
        return true;
      }
      default:
        message_ = fmt::format("yaml: line {}: unexpected event", out.line);
        return false;
    }
  }

  // The members of a mapping, up to its end event. Each value is read in
  // place at the end of `out.members`; a merge key's value, a repeated key and
  // a key that replaces a merged one are taken back out again.
  bool mapping(YamlNode& out) {
    // Most mappings (a node, a group) hold a handful of keys.
    out.members.reserve(kUsualMembers);
    std::vector<std::string> merged;  // keys that a merge key brought in
    for (Event key_event, value_event;;) {
      if (!next(key_event)) return false;
      if (key_event.ev.type == YAML_MAPPING_END_EVENT) return true;
      std::string name;
      std::size_t key_line = key_event.ev.start_mark.line + 1;
      bool merge_key = false;
      if (key_event.ev.type == YAML_SCALAR_EVENT && !key_event.ev.data.scalar.anchor) {
        // The common case: a plain or quoted text key, read without a node.
        const std::string_view text(reinterpret_cast<const char*>(key_event.ev.data.scalar.value),
                                    key_event.ev.data.scalar.length);
        const bool plain = key_event.ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        merge_key = plain && text == "<<";
        if (!(plain && null_word(text))) name.assign(text);
      } else {
        YamlNode key;
        if (!node(key_event, key)) return false;
        if (!key.is_scalar() && !key.is_null()) {
          if (!next(value_event)) return false;
          YamlNode value;
          if (!node(value_event, value)) return false;
          message_ = fmt::format("yaml: line {}: mapping keys must be scalars", key.line);
          return false;
        }
        merge_key = key.is_scalar() && key.value == "<<" && !key.quoted;
        key_line = key.line;
        name = std::move(key.value);
      }
      if (!next(value_event)) return false;
      auto& [member_name, value] = out.members.emplace_back(std::move(name), YamlNode{});
      if (!node(value_event, value)) return false;
      if (merge_key) {
        YamlNode from = std::move(value);
        out.members.pop_back();
        std::size_t before = out.members.size();
        merge(out, from);
        for (std::size_t i = before; i < out.members.size(); ++i) {
          merged.push_back(out.members[i].first);
        }
        continue;
      }
      const std::size_t last = out.members.size() - 1;
      if (auto it = std::find(merged.begin(), merged.end(), member_name); it != merged.end()) {
        merged.erase(it);
        for (std::size_t i = 0; i < last; ++i) {
          if (out.members[i].first == out.members[last].first)
            out.members[i].second = std::move(out.members[last].second);
        }
        out.members.pop_back();
        continue;
      }
      for (std::size_t i = 0; i < last; ++i) {
        if (out.members[i].first == out.members[last].first) {
          message_ = fmt::format("yaml: line {}: mapping key \"{}\" already defined", key_line,
                                 out.members[last].first);
          return false;
        }
      }
    }
  }

  // `<<: *base` or `<<: [*a, *b]`: members not already present are added.
  static void merge(YamlNode& into, const YamlNode& from) {
    if (from.is_sequence()) {
      for (const auto& item : from.items)
        merge(into, item);
      return;
    }
    if (!from.is_mapping()) return;
    for (const auto& [k, v] : from.members) {
      if (!into.get(k)) into.members.emplace_back(k, v);
    }
  }

  yaml_parser_t parser_{};
  std::map<std::string, YamlNode, std::less<>> anchors_;
  std::string message_;
};

}  // namespace

std::variant<YamlNode, YamlError> parse_yaml(std::string_view text) {
  Reader reader(text);
  return reader.document();
}

}  // namespace stand_in
