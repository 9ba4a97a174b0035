#include "client-core/yaml/yaml_writer.hpp"

#include <fmt/format.h>
#include <yaml.h>

#include <limits>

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

}  // namespace

Result<std::string> emit_yaml(const YamlValue& value) {
  return write_root(value);
}
Result<std::string> emit_yaml(const YamlMapping& mapping) {
  return write_root(mapping);
}

}  // namespace vantrell::core
