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

  // Reads the node that starts with event `e` into `out`.
  bool node(Event& e, YamlNode& out) {
    out.line = e.ev.start_mark.line + 1;
    switch (e.ev.type) {
      case YAML_ALIAS_EVENT: {
        auto it = anchors_.find(reinterpret_cast<const char*>(e.ev.data.alias.anchor));
        if (it == anchors_.end()) {
          message_ = fmt::format("yaml: line {}: unknown anchor", out.line);
          return false;
        }
        out = it->second;
        return true;
      }
      case YAML_SCALAR_EVENT: {
        std::string value(reinterpret_cast<const char*>(e.ev.data.scalar.value),
                          e.ev.data.scalar.length);
        bool plain = e.ev.data.scalar.style == YAML_PLAIN_SCALAR_STYLE;
        if (plain && (value.empty() || value == "~" || value == "null" || value == "Null" ||
                      value == "NULL")) {
          out.kind = YamlNode::Kind::null;
        } else {
          out.kind = YamlNode::Kind::scalar;
          out.value = std::move(value);
          out.quoted = !plain;
        }
        remember(e.ev.data.scalar.anchor, out);
        return true;
      }
      case YAML_SEQUENCE_START_EVENT: {
        std::string anchor = e.ev.data.sequence_start.anchor
                                 ? reinterpret_cast<const char*>(e.ev.data.sequence_start.anchor)
                                 : "";
        out.kind = YamlNode::Kind::sequence;
        for (;;) {
          Event item;
          if (!next(item)) return false;
          if (item.ev.type == YAML_SEQUENCE_END_EVENT) break;
          out.items.emplace_back();
          if (!node(item, out.items.back())) return false;
        }
        if (!anchor.empty()) anchors_[anchor] = out;
        return true;
      }
      case YAML_MAPPING_START_EVENT: {
        std::string anchor = e.ev.data.mapping_start.anchor
                                 ? reinterpret_cast<const char*>(e.ev.data.mapping_start.anchor)
                                 : "";
        out.kind = YamlNode::Kind::mapping;
        std::vector<std::string> merged;  // keys that a merge key brought in
        for (;;) {
          Event key_event;
          if (!next(key_event)) return false;
          if (key_event.ev.type == YAML_MAPPING_END_EVENT) break;
          YamlNode key;
          if (!node(key_event, key)) return false;
          Event value_event;
          if (!next(value_event)) return false;
          YamlNode value;
          if (!node(value_event, value)) return false;
          if (key.is_scalar() && key.value == "<<" && !key.quoted) {
            std::size_t before = out.members.size();
            merge(out, value);
            for (std::size_t i = before; i < out.members.size(); ++i) {
              merged.push_back(out.members[i].first);
            }
            continue;
          }
          if (!key.is_scalar() && !key.is_null()) {
            message_ = fmt::format("yaml: line {}: mapping keys must be scalars", key.line);
            return false;
          }
          std::string name = key.value;
          if (auto it = std::find(merged.begin(), merged.end(), name); it != merged.end()) {
            merged.erase(it);
            for (auto& member : out.members) {
              if (member.first == name) member.second = std::move(value);
            }
            continue;
          }
          if (out.get(name)) {
            message_ =
                fmt::format("yaml: line {}: mapping key \"{}\" already defined", key.line, name);
            return false;
          }
          out.members.emplace_back(std::move(name), std::move(value));
        }
        if (!anchor.empty()) anchors_[anchor] = out;
        return true;
      }
      default:
        message_ = fmt::format("yaml: line {}: unexpected event", out.line);
        return false;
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
  std::map<std::string, YamlNode> anchors_;
  std::string message_;
};

}  // namespace

std::variant<YamlNode, YamlError> parse_yaml(std::string_view text) {
  Reader reader(text);
  return reader.document();
}

}  // namespace stand_in
