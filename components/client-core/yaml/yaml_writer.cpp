#include "client-core/yaml/yaml_writer.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <charconv>
#include <limits>
#include <optional>
#include <vector>

#include "client-core/codec/utf8.hpp"
#include "client-core/yaml/yaml_reader.hpp"
#include "client-core/yaml/yaml_scalar.hpp"

namespace vantrell::core {

namespace {

// A failed write, thrown inside this file only.
struct WriteFailure {
  std::string message;
};

int append_output(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

const yaml_char_t* chars(std::string_view s) {
  return reinterpret_cast<const yaml_char_t*>(s.data());
}

yaml_scalar_style_t libyaml_style(YamlScalarStyle style) {
  switch (style) {
    case YamlScalarStyle::any:
      return YAML_ANY_SCALAR_STYLE;
    case YamlScalarStyle::plain:
      return YAML_PLAIN_SCALAR_STYLE;
    case YamlScalarStyle::single_quoted:
      return YAML_SINGLE_QUOTED_SCALAR_STYLE;
    case YamlScalarStyle::double_quoted:
      return YAML_DOUBLE_QUOTED_SCALAR_STYLE;
    case YamlScalarStyle::literal:
      return YAML_LITERAL_SCALAR_STYLE;
    case YamlScalarStyle::folded:
      return YAML_FOLDED_SCALAR_STYLE;
  }
  return YAML_ANY_SCALAR_STYLE;
}

// The style asked of libyaml for an untagged string. libyaml itself falls
// back to a quoted style wherever the asked one cannot hold the text exactly
// (a plain scalar with ": " in it, a literal block with trailing blanks).
yaml_scalar_style_t string_style(const YamlString& s) {
  const bool multiline = s.text.find('\n') != std::string::npos;
  switch (s.style) {
    case YamlScalarStyle::any:
      if (multiline) return YAML_LITERAL_SCALAR_STYLE;
      if (yaml::plain_may_read_as_other(s.text)) return YAML_SINGLE_QUOTED_SCALAR_STYLE;
      return YAML_ANY_SCALAR_STYLE;
    case YamlScalarStyle::plain:
      if (yaml::plain_reads_as_other(s.text)) return YAML_SINGLE_QUOTED_SCALAR_STYLE;
      if (multiline) return YAML_LITERAL_SCALAR_STYLE;
      return YAML_ANY_SCALAR_STYLE;
    default:
      return libyaml_style(s.style);
  }
}

class Emitter {
 public:
  Emitter() {
    if (!yaml_emitter_initialize(&emitter_)) throw WriteFailure{"could not set up the YAML writer"};
    yaml_emitter_set_output(&emitter_, append_output, &out_);
    yaml_emitter_set_encoding(&emitter_, YAML_UTF8_ENCODING);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_indent(&emitter_, 2);
    yaml_emitter_set_width(&emitter_, -1);
    yaml_emitter_set_break(&emitter_, YAML_LN_BREAK);
  }
  Emitter(const Emitter&) = delete;
  Emitter& operator=(const Emitter&) = delete;
  ~Emitter() { yaml_emitter_delete(&emitter_); }

  template <class Root>
  std::string write(const Root& root) {
    yaml_event_t event;
    yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
    emit(event);
    yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
    emit(event);
    if constexpr (std::is_same_v<Root, YamlMapping>)
      mapping(root, nullptr, 0);
    else
      node(root, 0);
    yaml_document_end_event_initialize(&event, 1);
    emit(event);
    yaml_stream_end_event_initialize(&event);
    emit(event);
    if (!yaml_emitter_flush(&emitter_)) fail_emitter();
    return std::move(out_);
  }

 private:
  [[noreturn]] void fail_emitter() {
    throw WriteFailure{fmt::format("could not write YAML: {}",
                                   emitter_.problem ? emitter_.problem : "unknown problem")};
  }

  void emit(yaml_event_t& event) {
    if (!yaml_emitter_emit(&emitter_, &event)) fail_emitter();
  }

  static void check_text(std::string_view text, std::string_view what) {
    if (!codec::is_valid_utf8(text)) {
      throw WriteFailure{fmt::format("a YAML {} is not valid UTF-8", what)};
    }
  }

  // `tag` is null for an untagged node.
  void scalar(std::string_view text, const std::string* tag, yaml_scalar_style_t style) {
    check_text(text, "string");
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
      throw WriteFailure{"a YAML string is too long to be written"};
    }
    yaml_event_t event;
    const int implicit = tag ? 0 : 1;
    if (!yaml_scalar_event_initialize(&event, nullptr, tag ? chars(*tag) : nullptr, chars(text),
                                      static_cast<int>(text.size()), implicit, implicit, style)) {
      throw WriteFailure{"could not write a YAML scalar"};
    }
    emit(event);
  }

  void node(const YamlValue& v, std::size_t depth, const std::string* tag = nullptr) {
    switch (v.kind()) {
      case YamlValue::Kind::null:
        return scalar("null", tag, YAML_PLAIN_SCALAR_STYLE);
      case YamlValue::Kind::boolean:
        return scalar(v.as_bool() ? "true" : "false", tag, YAML_PLAIN_SCALAR_STYLE);
      case YamlValue::Kind::integer: {
        std::string text =
            v.as_u64() ? fmt::format("{}", *v.as_u64()) : fmt::format("{}", *v.as_i64());
        return scalar(text, tag, YAML_PLAIN_SCALAR_STYLE);
      }
      case YamlValue::Kind::floating:
        return scalar(yaml::format_float(v.as_float()), tag, YAML_PLAIN_SCALAR_STYLE);
      case YamlValue::Kind::string: {
        const YamlString& s = v.as_yaml_string();
        // Under an explicit tag the text is read as written, whatever its style.
        return scalar(s.text, tag, tag ? libyaml_style(s.style) : string_style(s));
      }
      case YamlValue::Kind::sequence:
        return sequence(v.as_sequence(), tag, depth);
      case YamlValue::Kind::mapping:
        return mapping(v.as_mapping(), tag, depth);
      case YamlValue::Kind::tagged: {
        if (tag) throw WriteFailure{"a YAML node cannot carry two tags"};
        const YamlTagged& t = v.as_tagged();
        check_text(t.tag(), "tag");
        return node(t.value(), depth, &t.tag());
      }
    }
  }

  void enter(std::size_t depth) {
    if (depth + 1 > yaml_max_depth) throw WriteFailure{"recursion limit exceeded"};
  }

  void sequence(const YamlSequence& items, const std::string* tag, std::size_t depth) {
    enter(depth);
    yaml_event_t event;
    if (!yaml_sequence_start_event_initialize(&event, nullptr, tag ? chars(*tag) : nullptr,
                                              tag ? 0 : 1, YAML_BLOCK_SEQUENCE_STYLE)) {
      throw WriteFailure{"could not write a YAML sequence"};
    }
    emit(event);
    for (const auto& item : items)
      node(item, depth + 1);
    yaml_sequence_end_event_initialize(&event);
    emit(event);
  }

  void mapping(const YamlMapping& entries, const std::string* tag, std::size_t depth) {
    enter(depth);
    yaml_event_t event;
    if (!yaml_mapping_start_event_initialize(&event, nullptr, tag ? chars(*tag) : nullptr,
                                             tag ? 0 : 1, YAML_BLOCK_MAPPING_STYLE)) {
      throw WriteFailure{"could not write a YAML mapping"};
    }
    emit(event);
    for (const auto& entry : entries) {
      node(entry.key, depth + 1);
      node(entry.value, depth + 1);
    }
    yaml_mapping_end_event_initialize(&event);
    emit(event);
  }

  yaml_emitter_t emitter_{};
  std::string out_;
};

template <class Root>
Result<std::string> write_root(const Root& root) {
  try {
    Emitter emitter;
    return emitter.write(root);
  } catch (WriteFailure& f) {
    return fail(std::move(f.message));
  }
}

// --- the direct writer -------------------------------------------------------------

// Writes a block mapping or sequence whose scalars are all single lines to
// exactly the text that the libyaml emitter above writes for it, without
// libyaml's copy of every scalar into an event and its per-event analysis
// (the runtime configuration of a large subscription is written in a
// fraction of the time). It follows libyaml's emitter step by step: the
// indentation and spacing rules of its block collections and indicators, its
// scalar analysis and style choice, and its escapes in double quotes. It
// gives up on anything else (multi-line strings, block scalar styles, tags,
// keys that are collections or longer than 128 bytes, text that is not
// UTF-8, nesting beyond the limit, empty plain scalars); libyaml then writes
// the whole document.
class DirectWriter {
 public:
  bool write_document(const YamlValue& root) {
    if (!collection(root, false, 0)) return false;
    return finish();
  }
  bool write_document(const YamlMapping& root) {
    if (root.empty()) return false;
    if (!block_mapping(root, 0)) return false;
    return finish();
  }
  std::string take() { return std::move(out_); }

 private:
  enum class Style { plain, single_quoted, double_quoted };

  // What libyaml's scalar analysis finds in a single-line text.
  struct Analysis {
    bool special = false;       // characters that only double quotes can hold
    bool plain_allowed = true;  // in block context
  };

  static bool is_printable(char32_t c) {
    return c == 0x0A || (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD && c != 0xFEFF);
  }
  static bool is_break(char32_t c) {
    return c == '\n' || c == '\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
  }

  // The code point at `i` of valid UTF-8 text, and its length.
  static char32_t decode(std::string_view t, std::size_t i, std::size_t& width) {
    const auto b = static_cast<unsigned char>(t[i]);
    if (b < 0x80) {
      width = 1;
      return b;
    }
    char32_t c;
    if ((b & 0xE0) == 0xC0) {
      width = 2;
      c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
      width = 3;
      c = b & 0x0F;
    } else {
      width = 4;
      c = b & 0x07;
    }
    for (std::size_t k = 1; k < width; ++k)
      c = (c << 6) | (static_cast<unsigned char>(t[i + k]) & 0x3F);
    return c;
  }

  // None for a text with a line break (or that is not UTF-8).
  static std::optional<Analysis> analyze(std::string_view t) {
    if (!codec::is_valid_utf8(t)) return std::nullopt;
    Analysis a;
    if (t.empty()) return a;
    bool indicators = t.starts_with("---") || t.starts_with("...");
    // "Followed by white space": the next character is a blank, a break or
    // the end of the text.
    auto blank_at = [&](std::size_t i) { return i >= t.size() || t[i] == ' ' || t[i] == '\t'; };
    bool preceded_by_blank = true;
    for (std::size_t i = 0; i < t.size();) {
      std::size_t width = 1;
      const char32_t c = decode(t, i, width);
      if (is_break(c)) return std::nullopt;
      const bool followed_by_blank = blank_at(i + width);
      if (i == 0) {
        switch (c) {
          case '#':
          case ',':
          case '[':
          case ']':
          case '{':
          case '}':
          case '&':
          case '*':
          case '!':
          case '|':
          case '>':
          case '\'':
          case '"':
          case '%':
          case '@':
          case '`':
            indicators = true;
            break;
          case '?':
          case ':':
          case '-':
            if (followed_by_blank) indicators = true;
            break;
          default:
            break;
        }
      } else if ((c == ':' && followed_by_blank) || (c == '#' && preceded_by_blank)) {
        indicators = true;
      }
      if (!is_printable(c)) a.special = true;
      preceded_by_blank = c == ' ' || c == '\t';
      i += width;
    }
    const bool edge_space = t.front() == ' ' || t.back() == ' ';
    a.plain_allowed = !a.special && !indicators && !edge_space;
    return a;
  }

  bool scalar_text(const YamlValue& v, std::string& text, YamlScalarStyle& requested) {
    switch (v.kind()) {
      case YamlValue::Kind::null:
        text = "null";
        requested = YamlScalarStyle::plain;
        return true;
      case YamlValue::Kind::boolean:
        text = v.as_bool() ? "true" : "false";
        requested = YamlScalarStyle::plain;
        return true;
      case YamlValue::Kind::integer: {
        char buffer[24];
        const auto r = v.as_u64() ? std::to_chars(buffer, buffer + sizeof buffer, *v.as_u64())
                                  : std::to_chars(buffer, buffer + sizeof buffer, *v.as_i64());
        text.assign(buffer, r.ptr);
        requested = YamlScalarStyle::plain;
        return true;
      }
      case YamlValue::Kind::floating:
        text = yaml::format_float(v.as_float());
        requested = YamlScalarStyle::plain;
        return true;
      default:
        return false;
    }
  }

  // The style libyaml picks for a string, after the writer's own choice
  // (string_style) and libyaml's analysis.
  static std::optional<Style> style_of(std::string_view text, YamlScalarStyle requested,
                                       bool simple_key) {
    const auto a = analyze(text);
    if (!a) return std::nullopt;
    switch (requested) {
      case YamlScalarStyle::any:
      case YamlScalarStyle::plain:
        if (a->special) return Style::double_quoted;
        if (text.empty()) {
          if (!simple_key) return std::nullopt;
          return Style::single_quoted;
        }
        return a->plain_allowed ? Style::plain : Style::single_quoted;
      case YamlScalarStyle::single_quoted:
        return a->special ? Style::double_quoted : Style::single_quoted;
      case YamlScalarStyle::double_quoted:
        return Style::double_quoted;
      default:
        return std::nullopt;
    }
  }

  bool scalar(const YamlValue& v, bool simple_key) {
    std::string_view text;
    YamlScalarStyle requested = YamlScalarStyle::any;
    if (const auto* s = std::get_if<YamlString>(&v.storage())) {
      text = s->text;
      // The choice the libyaml path makes for an untagged string.
      switch (s->style) {
        case YamlScalarStyle::any:
          requested = yaml::plain_may_read_as_other(text) ? YamlScalarStyle::single_quoted
                                                          : YamlScalarStyle::any;
          break;
        case YamlScalarStyle::plain:
          requested = yaml::plain_reads_as_other(text) ? YamlScalarStyle::single_quoted
                                                       : YamlScalarStyle::any;
          break;
        default:
          requested = s->style;
          break;
      }
    } else {
      if (!scalar_text(v, scratch_, requested)) return false;
      text = scratch_;
    }
    if (simple_key && text.size() > 128) return false;
    const auto style = style_of(text, requested, simple_key);
    if (!style) return false;
    switch (*style) {
      case Style::plain:
        if (!whitespace_) put(' ');
        append(text);
        break;
      case Style::single_quoted:
        indicator("'", true, false, false);
        for (char c : text) {
          if (c == '\'') out_ += '\'';
          out_ += c;
        }
        column_ += text.size();
        indicator("'", false, false, false);
        break;
      case Style::double_quoted:
        indicator("\"", true, false, false);
        write_double_quoted(text);
        indicator("\"", false, false, false);
        break;
    }
    whitespace_ = false;
    indention_ = false;
    return true;
  }

  void write_double_quoted(std::string_view t) {
    static constexpr char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < t.size();) {
      std::size_t width = 1;
      const char32_t c = decode(t, i, width);
      if (is_printable(c) && c != '"' && c != '\\') {
        out_.append(t.substr(i, width));
      } else {
        out_ += '\\';
        switch (c) {
          case 0x00:
            out_ += '0';
            break;
          case 0x07:
            out_ += 'a';
            break;
          case 0x08:
            out_ += 'b';
            break;
          case 0x09:
            out_ += 't';
            break;
          case 0x0B:
            out_ += 'v';
            break;
          case 0x0C:
            out_ += 'f';
            break;
          case 0x1B:
            out_ += 'e';
            break;
          case '"':
            out_ += '"';
            break;
          case '\\':
            out_ += '\\';
            break;
          default: {
            const int digits = c <= 0xFF ? 2 : (c <= 0xFFFF ? 4 : 8);
            out_ += digits == 2 ? 'x' : (digits == 4 ? 'u' : 'U');
            for (int k = (digits - 1) * 4; k >= 0; k -= 4)
              out_ += hex[(c >> k) & 0x0F];
          }
        }
      }
      i += width;
    }
    // Only write_indent looks at the column, and it breaks the line after
    // any scalar anyway.
    column_ += t.size();
  }

  bool collection(const YamlValue& v, bool mapping_context, std::size_t depth) {
    if (depth + 1 > yaml_max_depth) return false;
    if (const YamlMapping* m = v.if_mapping()) {
      if (m->empty()) return empty_flow("{", "}");
      return block_mapping(*m, depth);
    }
    if (const YamlSequence* items = v.if_sequence()) {
      if (items->empty()) return empty_flow("[", "]");
      return block_sequence(*items, mapping_context, depth);
    }
    return false;
  }

  bool node(const YamlValue& v, bool mapping_context, bool simple_key, std::size_t depth) {
    switch (v.kind()) {
      case YamlValue::Kind::sequence:
      case YamlValue::Kind::mapping:
        if (simple_key) return false;
        return collection(v, mapping_context, depth);
      case YamlValue::Kind::tagged:
        return false;
      default:
        return scalar(v, simple_key);
    }
  }

  bool block_sequence(const YamlSequence& items, bool mapping_context, std::size_t depth) {
    increase_indent(false, mapping_context && !indention_);
    for (const YamlValue& item : items) {
      write_indent();
      indicator("-", true, false, true);
      if (!node(item, false, false, depth + 1)) return false;
    }
    pop_indent();
    return true;
  }

  bool block_mapping(const YamlMapping& entries, std::size_t depth) {
    increase_indent(false, false);
    for (const YamlEntry& entry : entries) {
      write_indent();
      if (!node(entry.key, true, true, depth + 1)) return false;
      indicator(":", false, false, false);
      if (!node(entry.value, true, false, depth + 1)) return false;
    }
    pop_indent();
    return true;
  }

  bool empty_flow(std::string_view open, std::string_view close) {
    indicator(open, true, true, false);
    indicator(close, false, false, false);
    return true;
  }

  bool finish() {
    write_indent();
    return true;
  }

  void increase_indent(bool flow, bool indentless) {
    indents_.push_back(indent_);
    if (indent_ < 0) {
      indent_ = flow ? 2 : 0;
    } else if (!indentless) {
      indent_ += 2;
    }
  }
  void pop_indent() {
    indent_ = indents_.back();
    indents_.pop_back();
  }

  void put(char c) {
    out_ += c;
    ++column_;
  }
  void append(std::string_view text) {
    out_ += text;
    column_ += text.size();
  }

  void write_indent() {
    const std::size_t indent = indent_ >= 0 ? static_cast<std::size_t>(indent_) : 0;
    if (!indention_ || column_ > indent || (column_ == indent && !whitespace_)) {
      out_ += '\n';
      column_ = 0;
    }
    while (column_ < indent)
      put(' ');
    whitespace_ = true;
    indention_ = true;
  }

  void indicator(std::string_view text, bool need_whitespace, bool is_whitespace,
                 bool is_indention) {
    if (need_whitespace && !whitespace_) put(' ');
    append(text);
    whitespace_ = is_whitespace;
    indention_ = indention_ && is_indention;
  }

  std::string out_;
  std::string scratch_;
  std::vector<int> indents_;
  int indent_ = -1;
  std::size_t column_ = 0;
  bool whitespace_ = true;
  bool indention_ = true;
};

template <class Root>
Result<std::string> write_direct_or_libyaml(const Root& root) {
  DirectWriter direct;
  if (direct.write_document(root)) return direct.take();
  return write_root(root);
}

}  // namespace

Result<std::string> emit_yaml(const YamlValue& value) {
  return write_direct_or_libyaml(value);
}
Result<std::string> emit_yaml(const YamlMapping& mapping) {
  return write_direct_or_libyaml(mapping);
}

namespace yaml {

Result<std::string> emit_yaml_with_libyaml(const YamlValue& value) {
  return write_root(value);
}

}  // namespace yaml

}  // namespace vantrell::core
