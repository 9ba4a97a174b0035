#include "client-core/yaml/yaml_writer.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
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

// Where libyaml's emitter writes: a text that may not grow beyond a limit.
struct Output {
  std::string text;
  std::size_t limit = std::numeric_limits<std::size_t>::max();
  bool too_long = false;
};

int append_output(void* data, unsigned char* buffer, size_t size) {
  auto* out = static_cast<Output*>(data);
  if (size > out->limit - std::min(out->limit, out->text.size())) {
    out->too_long = true;
    return 0;
  }
  out->text.append(reinterpret_cast<const char*>(buffer), size);
  return 1;
}

Error too_long_error(std::size_t limit) {
  return Error(fmt::format("the YAML text would exceed {} bytes", limit))
      .with_payload(YamlTextTooLong{limit});
}

// --- tags that only their verbatim form can hold -------------------------------------

// libyaml writes a tag under "!" or "tag:yaml.org,2002:" in shorthand, as the
// handle "!" or "!!" and the rest; a ',', '[' or ']' in that rest ends the
// tag for every reader. Such a tag must be written verbatim, "!<...>".
bool needs_verbatim(std::string_view tag) {
  std::string_view rest;
  if (tag.size() > 1 && tag.front() == '!') {
    rest = tag.substr(1);
  } else if (tag.size() > yaml::kCoreTagPrefix.size() && tag.starts_with(yaml::kCoreTagPrefix)) {
    rest = tag.substr(yaml::kCoreTagPrefix.size());
  } else {
    return false;  // libyaml writes it verbatim already
  }
  return rest.find_first_of(",[]") != std::string_view::npos;
}

// "!<" + the tag + ">", its bytes escaped as libyaml escapes tag characters,
// except '!', which ends nothing inside "!<...>".
std::string verbatim_tag(std::string_view tag) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr std::string_view kept = ";/?:@&=+$,_.~*'()[]-!";
  std::string out = "!<";
  for (char c : tag) {
    const auto b = static_cast<unsigned char>(c);
    if ((b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') ||
        kept.find(c) != std::string_view::npos) {
      out += c;
    } else {
      out += '%';
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    }
  }
  out += '>';
  return out;
}

bool holds_text(const YamlValue& v, std::string_view needle);

bool holds_text(const YamlMapping& m, std::string_view needle) {
  for (const YamlEntry& e : m) {
    if (holds_text(e.key, needle) || holds_text(e.value, needle)) return true;
  }
  return false;
}

// Whether some string or tag in `v` holds `needle`.
bool holds_text(const YamlValue& v, std::string_view needle) {
  if (const std::string* s = v.if_string()) return s->find(needle) != std::string::npos;
  if (const YamlSequence* items = v.if_sequence()) {
    for (const YamlValue& item : *items) {
      if (holds_text(item, needle)) return true;
    }
    return false;
  }
  if (const YamlMapping* m = v.if_mapping()) return holds_text(*m, needle);
  if (v.is_tagged()) {
    return v.as_tagged().tag().find(needle) != std::string::npos ||
           holds_text(v.as_tagged().value(), needle);
  }
  return false;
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
  explicit Emitter(const YamlWriteOptions& options) {
    if (!yaml_emitter_initialize(&emitter_)) throw WriteFailure{"could not set up the YAML writer"};
    out_.limit = options.max_bytes;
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

  // Throws WriteFailure, or LimitReached when libyaml's output outgrows the
  // limit; none when the finished text is longer than the limit.
  template <class Root>
  std::optional<std::string> write(const Root& root) {
    root_ = [&root](std::string_view needle) { return holds_text(root, needle); };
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
    if (!verbatim_.empty()) put_verbatim_tags();
    if (out_.text.size() > out_.limit) out_.too_long = true;
    if (out_.too_long) return std::nullopt;
    return std::move(out_.text);
  }

  // A text beyond the limit ends the write from inside libyaml.
  struct LimitReached {};

 private:
  [[noreturn]] void fail_emitter() {
    if (out_.too_long) throw LimitReached{};
    throw WriteFailure{fmt::format("could not write YAML: {}",
                                   emitter_.problem ? emitter_.problem : "unknown problem")};
  }

  void emit(yaml_event_t& event) {
    if (!yaml_emitter_emit(&emitter_, &event)) fail_emitter();
  }

  // libyaml has no way to write a tag starting with "!" verbatim: such a tag
  // goes in as a placeholder that it writes in shorthand and that is swapped
  // for the verbatim form afterwards. The placeholder is made of letters,
  // digits and '-' (written as they are), holds a marker that no string or
  // tag of the document contains, and is at least as long as the verbatim
  // form, so that libyaml's choice of a simple key stays safe.
  const std::string* tag_to_write(const std::string* tag) {
    if (!tag || !needs_verbatim(*tag)) return tag;
    if (marker_.empty()) {
      for (unsigned nonce = 0;; ++nonce) {
        marker_ = fmt::format("vantrell-verbatim-{}-", nonce);
        if (!root_(marker_)) break;
      }
    }
    std::string verbatim = verbatim_tag(*tag);
    placeholder_ = fmt::format("!{}{}-", marker_, verbatim_.size());
    if (placeholder_.size() < verbatim.size()) {
      placeholder_.append(verbatim.size() - placeholder_.size(), 'x');
    }
    verbatim_.push_back(std::move(verbatim));
    return &placeholder_;
  }

  void put_verbatim_tags() {
    const std::string start = "!" + marker_;
    std::string text;
    text.reserve(out_.text.size());
    std::size_t from = 0;
    for (std::size_t at; (at = out_.text.find(start, from)) != std::string::npos;) {
      std::size_t end = at + start.size();
      std::size_t index = 0;
      while (end < out_.text.size() && out_.text[end] >= '0' && out_.text[end] <= '9') {
        index = index * 10 + static_cast<std::size_t>(out_.text[end++] - '0');
      }
      ++end;  // the '-' after the number
      while (end < out_.text.size() && out_.text[end] == 'x')
        ++end;
      text.append(out_.text, from, at - from);
      text += verbatim_.at(index);
      from = end;
    }
    text.append(out_.text, from);
    out_.text = std::move(text);
  }

  static void check_text(std::string_view text, std::string_view what) {
    if (!codec::is_valid_utf8(text)) {
      throw WriteFailure{fmt::format("a YAML {} is not valid UTF-8", what)};
    }
  }

  // `tag` is null for an untagged node.
  void scalar(std::string_view text, const std::string* tag, yaml_scalar_style_t style) {
    check_text(text, "string");
    tag = tag_to_write(tag);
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
    if (depth + 1 > kYamlMaxDepth) throw WriteFailure{"recursion limit exceeded"};
  }

  void sequence(const YamlSequence& items, const std::string* tag, std::size_t depth) {
    enter(depth);
    tag = tag_to_write(tag);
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
    tag = tag_to_write(tag);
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
  Output out_;
  std::function<bool(std::string_view)> root_;
  std::string marker_;
  std::string placeholder_;
  std::vector<std::string> verbatim_;
};

template <class Root>
Result<std::string> write_root(const Root& root, const YamlWriteOptions& options) {
  try {
    Emitter emitter(options);
    if (auto text = emitter.write(root)) return std::move(*text);
    return std::unexpected(too_long_error(options.max_bytes));
  } catch (Emitter::LimitReached&) {
    return std::unexpected(too_long_error(options.max_bytes));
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
  enum class Outcome { written, given_up, too_long };

  explicit DirectWriter(const YamlWriteOptions& options) : limit_(options.max_bytes) {
    out_.reserve(std::min(options.size_hint, options.max_bytes));
  }

  Outcome write_document(const YamlValue& root) {
    if (!collection(root, false, 0)) return too_long_ ? Outcome::too_long : Outcome::given_up;
    return finish();
  }
  Outcome write_document(const YamlMapping& root) {
    if (root.empty()) return Outcome::given_up;
    if (!block_mapping(root, 0)) return too_long_ ? Outcome::too_long : Outcome::given_up;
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

  // Characters that may start an indicator when they open a scalar.
  static bool is_leading_indicator(char32_t c) {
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
        return true;
      default:
        return false;
    }
  }

  // ASCII that decides nothing inside a text: printable, no blank, ':' or '#'.
  static constexpr std::array<bool, 256> ordinary_bytes = [] {
    std::array<bool, 256> table{};
    for (int c = 0x21; c < 0x7F; ++c)
      table[c] = c != ':' && c != '#';
    return table;
  }();

  // Whether the eight bytes at `p` are all ordinary, tested at once.
  static bool ordinary_word(const char* p) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    // A byte below n, or equal to c (for bytes below 0x80).
    auto has_below = [](std::uint64_t x, std::uint64_t n) { return (x - ones * n) & ~x & highs; };
    auto has = [&](std::uint64_t x, std::uint64_t c) { return has_below(x ^ (ones * c), 1); };
    return (w & highs) == 0 && !has_below(w, 0x21) && !has(w, 0x7F) && !has(w, ':') && !has(w, '#');
  }

  // None for a text with a line break or that is not UTF-8.
  static std::optional<Analysis> analyze(std::string_view t) {
    Analysis a;
    if (t.empty()) return a;
    bool indicators = t.starts_with("---") || t.starts_with("...");
    // Most texts (names, hosts, keys) are ordinary ASCII throughout: then only
    // their first character can make an indicator.
    std::size_t ordinary = 0;
    while (t.size() - ordinary >= 8 && ordinary_word(t.data() + ordinary))
      ordinary += 8;
    while (ordinary < t.size() && ordinary_bytes[static_cast<unsigned char>(t[ordinary])])
      ++ordinary;
    if (ordinary == t.size()) {
      const char first = t.front();
      indicators = indicators || is_leading_indicator(static_cast<unsigned char>(first)) ||
                   ((first == '?' || first == '-') && t.size() == 1);
      a.plain_allowed = !indicators;
      return a;
    }
    // "Followed by white space": the next character is a blank, a break or
    // the end of the text.
    auto blank_at = [&](std::size_t i) { return i >= t.size() || t[i] == ' ' || t[i] == '\t'; };
    bool preceded_by_blank = true;
    bool checked = false;  // the text from the first byte 0x80 on is UTF-8
    for (std::size_t i = 0; i < t.size();) {
      std::size_t width = 1;
      char32_t c = static_cast<unsigned char>(t[i]);
      if (i > 0 && ordinary_bytes[c]) {
        preceded_by_blank = false;
        ++i;
        continue;
      }
      if (c >= 0x80) {
        if (!checked && !codec::is_valid_utf8(t.substr(i))) return std::nullopt;
        checked = true;
        c = decode(t, i, width);
        if (is_break(c)) return std::nullopt;
        if (!is_printable(c)) a.special = true;
        if (i == 0 && is_leading_indicator(c)) indicators = true;
        preceded_by_blank = false;
        i += width;
        continue;
      }
      if (c == '\n' || c == '\r') return std::nullopt;
      if (i == 0) {
        if (is_leading_indicator(c) || ((c == '?' || c == ':' || c == '-') && blank_at(i + 1))) {
          indicators = true;
        }
      } else if ((c == ':' && blank_at(i + 1)) || (c == '#' && preceded_by_blank)) {
        indicators = true;
      }
      if (c < 0x20 || c == 0x7F) a.special = true;
      preceded_by_blank = c == ' ' || c == '\t';
      ++i;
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
        for (std::string_view rest = text;;) {
          const std::size_t quote = rest.find('\'');
          if (quote == std::string_view::npos) {
            out_ += rest;
            break;
          }
          out_ += rest.substr(0, quote + 1);
          out_ += '\'';
          rest.remove_prefix(quote + 1);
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
    static constexpr char kHex[] = "0123456789ABCDEF";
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
              out_ += kHex[(c >> k) & 0x0F];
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
    if (depth + 1 > kYamlMaxDepth) return false;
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
      if (too_long_) return false;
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
      if (too_long_) return false;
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

  Outcome finish() {
    write_indent();
    return too_long_ || out_.size() > limit_ ? Outcome::too_long : Outcome::written;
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

  // Every line starts here, so this is where a text past the limit stops.
  void write_indent() {
    if (out_.size() > limit_) too_long_ = true;
    const std::size_t indent = indent_ >= 0 ? static_cast<std::size_t>(indent_) : 0;
    if (!indention_ || column_ > indent || (column_ == indent && !whitespace_)) {
      out_ += '\n';
      column_ = 0;
    }
    if (column_ < indent) {
      out_.append(indent - column_, ' ');
      column_ = indent;
    }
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
  std::size_t limit_;
  bool too_long_ = false;
  std::string scratch_;
  std::vector<int> indents_;
  int indent_ = -1;
  std::size_t column_ = 0;
  bool whitespace_ = true;
  bool indention_ = true;
};

template <class Root>
Result<std::string> write_direct_or_libyaml(const Root& root, const YamlWriteOptions& options) {
  DirectWriter direct(options);
  switch (direct.write_document(root)) {
    case DirectWriter::Outcome::written:
      return direct.take();
    case DirectWriter::Outcome::too_long:
      return std::unexpected(too_long_error(options.max_bytes));
    case DirectWriter::Outcome::given_up:
      break;
  }
  return write_root(root, options);
}

}  // namespace

Result<std::string> emit_yaml(const YamlValue& value, const YamlWriteOptions& options) {
  return write_direct_or_libyaml(value, options);
}
Result<std::string> emit_yaml(const YamlMapping& mapping, const YamlWriteOptions& options) {
  return write_direct_or_libyaml(mapping, options);
}

namespace yaml {

Result<std::string> emit_yaml_with_libyaml(const YamlValue& value,
                                           const YamlWriteOptions& options) {
  return write_root(value, options);
}

}  // namespace yaml

}  // namespace vantrell::core
