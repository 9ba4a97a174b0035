#include "client-core/yaml/yaml_events.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <utility>

namespace vantrell::core {

std::string YamlReadError::text() const {
  std::string out = message;
  if (has_position()) out += fmt::format(" at line {} column {}", mark.line, mark.column);
  if (!context.empty()) {
    out += ", ";
    out += context;
    if (context_mark.line != 0 &&
        (context_mark.line != mark.line || context_mark.column != mark.column)) {
      out += fmt::format(" at line {} column {}", context_mark.line, context_mark.column);
    }
  }
  return out;
}

Error YamlReadError::to_error() const {
  return Error(text()).with_payload(*this);
}

namespace {

// Length of the UTF-8 sequence that starts with `lead`. libyaml has checked
// the text before it hands out a mark, so only well-formed leads occur.
std::size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

// The mark of byte `offset`, counting lines the way libyaml does (LF, CR LF
// and a lone CR each end a line) and columns in characters.
YamlMark mark_at_byte(std::string_view text, std::size_t offset) {
  if (offset > text.size()) offset = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) {
      ++line;
      line_start = i + 1;
    }
  }
  std::size_t column = 1;
  for (std::size_t i = line_start; i < offset; i += sequence_length(text[i]))
    ++column;
  return {offset, line, column};
}

YamlScalarStyle style_of(yaml_scalar_style_t style) {
  switch (style) {
    case YAML_PLAIN_SCALAR_STYLE:
      return YamlScalarStyle::plain;
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return YamlScalarStyle::single_quoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return YamlScalarStyle::double_quoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return YamlScalarStyle::literal;
    case YAML_FOLDED_SCALAR_STYLE:
      return YamlScalarStyle::folded;
    default:
      return YamlScalarStyle::any;
  }
}

std::string_view view(const yaml_char_t* s) {
  return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

}  // namespace

struct YamlEventParser::State {
  yaml_parser_t parser{};
  bool initialized = false;
  std::string_view text;
  // Bytes before the part libyaml reads (a byte order mark).
  std::size_t base = 0;
  // libyaml counts characters; this pair walks the text to turn a character
  // index into a byte offset. Marks arrive almost in order, so each
  // conversion moves only a short way.
  std::size_t char_index = 0;
  std::size_t byte_offset = 0;
  std::optional<YamlReadError> failure;
  bool ended = false;
  YamlRawMark end_mark;
  // The last event read, kept until the next one so that its texts can be
  // handed out without a copy.
  yaml_event_t current{};
  bool holding = false;

  State() = default;
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State() {
    release();
    if (initialized) yaml_parser_delete(&parser);
  }

  void release() {
    if (holding) yaml_event_delete(&current);
    holding = false;
  }

  std::size_t to_byte(std::size_t index) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    while (char_index < index && byte_offset < n) {
      // Runs of ASCII, most of a configuration, move eight characters at once.
      if (index - char_index >= 8 && n - byte_offset >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p + byte_offset, sizeof word);
        if ((word & 0x8080808080808080ULL) == 0) {
          byte_offset += 8;
          char_index += 8;
          continue;
        }
      }
      byte_offset += sequence_length(p[byte_offset]);
      if (byte_offset > n) byte_offset = n;
      ++char_index;
    }
    while (char_index > index && byte_offset > 0) {
      --byte_offset;
      while (byte_offset > 0 && (p[byte_offset] & 0xC0) == 0x80)
        --byte_offset;
      --char_index;
    }
    return byte_offset;
  }

  YamlMark mark(const yaml_mark_t& m) { return {to_byte(m.index), m.line + 1, m.column + 1}; }
  YamlMark mark(const YamlRawMark& m) { return {to_byte(m.index), m.line + 1, m.column + 1}; }

  YamlReadError error() {
    YamlReadError e;
    switch (parser.error) {
      case YAML_MEMORY_ERROR:
        e.message = "out of memory while reading YAML";
        return e;
      case YAML_READER_ERROR:
        e.message = parser.problem ? parser.problem : "invalid input";
        if (parser.problem_value != -1) {
          e.message += fmt::format(": #x{:02X}", static_cast<unsigned>(parser.problem_value));
        }
        e.mark = mark_at_byte(text.substr(base), parser.problem_offset);
        e.mark.offset += base;
        return e;
      default:
        e.message = parser.problem ? parser.problem : "invalid YAML";
        e.mark = mark(parser.problem_mark);
        if (parser.context) {
          e.context = parser.context;
          e.context_mark = mark(parser.context_mark);
        }
        return e;
    }
  }
};

YamlEventParser::YamlEventParser(std::unique_ptr<State> state) : state_(std::move(state)) {}
YamlEventParser::YamlEventParser(YamlEventParser&&) noexcept = default;
YamlEventParser& YamlEventParser::operator=(YamlEventParser&&) noexcept = default;
YamlEventParser::~YamlEventParser() = default;

std::expected<YamlEventParser, YamlReadError> YamlEventParser::open(std::string_view text) {
  auto state = std::make_unique<State>();
  if (!yaml_parser_initialize(&state->parser)) {
    return std::unexpected(YamlReadError("could not set up the YAML parser"));
  }
  state->initialized = true;
  // A UTF-8 byte order mark is skipped here: libyaml, told the encoding,
  // would count it as a character of the first line. Declaring the encoding
  // keeps libyaml from guessing UTF-16 from the first bytes.
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  const std::size_t base = text.starts_with(kBom) ? kBom.size() : 0;
  state->text = text;
  state->base = base;
  state->byte_offset = base;
  yaml_parser_set_input_string(&state->parser,
                               reinterpret_cast<const unsigned char*>(text.data() + base),
                               text.size() - base);
  yaml_parser_set_encoding(&state->parser, YAML_UTF8_ENCODING);
  return YamlEventParser(std::move(state));
}

std::expected<void, YamlReadError> YamlEventParser::next(YamlEventRef& out) {
  State& s = *state_;
  s.release();
  if (s.failure) return std::unexpected(*s.failure);
  if (s.ended) {
    out = YamlEventRef{};
    out.kind = YamlEventKind::stream_end;
    out.start = out.end = s.end_mark;
    return {};
  }
  yaml_event_t& event = s.current;
  if (!yaml_parser_parse(&s.parser, &event)) {
    s.failure = s.error();
    return std::unexpected(*s.failure);
  }
  s.holding = true;
  out.start = YamlRawMark{event.start_mark.index, event.start_mark.line, event.start_mark.column};
  out.end = YamlRawMark{event.end_mark.index, event.end_mark.line, event.end_mark.column};
  out.anchor = {};
  out.tag = {};
  out.value = {};
  out.style = YamlScalarStyle::any;
  out.flow = false;
  switch (event.type) {
    case YAML_STREAM_START_EVENT:
      out.kind = YamlEventKind::stream_start;
      break;
    case YAML_DOCUMENT_START_EVENT:
      out.kind = YamlEventKind::document_start;
      break;
    case YAML_DOCUMENT_END_EVENT:
      out.kind = YamlEventKind::document_end;
      break;
    case YAML_ALIAS_EVENT:
      out.kind = YamlEventKind::alias;
      out.anchor = view(event.data.alias.anchor);
      break;
    case YAML_SCALAR_EVENT:
      out.kind = YamlEventKind::scalar;
      out.anchor = view(event.data.scalar.anchor);
      out.tag = view(event.data.scalar.tag);
      out.value = std::string_view(reinterpret_cast<const char*>(event.data.scalar.value),
                                   event.data.scalar.length);
      out.style = style_of(event.data.scalar.style);
      break;
    case YAML_SEQUENCE_START_EVENT:
      out.kind = YamlEventKind::sequence_start;
      out.anchor = view(event.data.sequence_start.anchor);
      out.tag = view(event.data.sequence_start.tag);
      out.flow = event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
      break;
    case YAML_SEQUENCE_END_EVENT:
      out.kind = YamlEventKind::sequence_end;
      break;
    case YAML_MAPPING_START_EVENT:
      out.kind = YamlEventKind::mapping_start;
      out.anchor = view(event.data.mapping_start.anchor);
      out.tag = view(event.data.mapping_start.tag);
      out.flow = event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
      break;
    case YAML_MAPPING_END_EVENT:
      out.kind = YamlEventKind::mapping_end;
      break;
    case YAML_STREAM_END_EVENT:
    case YAML_NO_EVENT:
      out.kind = YamlEventKind::stream_end;
      s.ended = true;
      s.end_mark = out.start;
      break;
  }
  return {};
}

YamlMark YamlEventParser::mark_of(const YamlRawMark& mark) {
  return state_->mark(mark);
}

std::expected<void, YamlReadError> YamlEventParser::next(YamlEvent& out) {
  YamlEventRef ref;
  if (auto r = next(ref); !r) return r;
  out.kind = ref.kind;
  out.start = state_->mark(ref.start);
  out.end = state_->mark(ref.end);
  out.anchor.assign(ref.anchor);
  out.tag.assign(ref.tag);
  out.value.assign(ref.value);
  out.style = ref.style;
  out.flow = ref.flow;
  // Copied: libyaml's event can go at once.
  state_->release();
  return {};
}

}  // namespace vantrell::core
