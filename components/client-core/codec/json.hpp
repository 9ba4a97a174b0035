#pragma once

// Entry points of the record codec, generic over every described type:
// records, enumerations, unions, the value kinds and JsonValue itself.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "client-core/codec/codec_error.hpp"
#include "client-core/codec/json_value.hpp"
#include "client-core/codec/kinds.hpp"
#include "client-core/codec/record.hpp"
#include "client-core/codec/text_reader.hpp"
#include "client-core/codec/value_reader.hpp"
#include "client-core/codec/writer.hpp"

namespace vantrell::core {

// Reads one value of type T from JSON text (UTF-8 text or bytes). The whole
// input must be that one value, with optional whitespace around it.
template <class T, class Kind = codec::kind_of<T>>
std::expected<T, CodecError> decode_json(std::string_view text) {
  try {
    codec::TextReader reader(text);
    T out{};
    Kind::read(reader, out);
    reader.end();
    return out;
  } catch (CodecError& e) {
    return std::unexpected(std::move(e));
  }
}

// The same as decode_json, reading the text from `source` as it arrives: only
// the unread bytes and the token being read are held in memory. A failure of
// the source ends the read with the source's own error, without a position.
template <class T, class Kind = codec::kind_of<T>>
std::expected<T, CodecError> decode_json_from(codec::ByteSource& source) {
  try {
    codec::TextReader reader(source);
    T out{};
    Kind::read(reader, out);
    reader.end();
    return out;
  } catch (CodecError& e) {
    return std::unexpected(std::move(e));
  }
}

// Reads any JSON text into a JsonValue; a repeated key keeps the later value.
std::expected<JsonValue, CodecError> parse_json_value(std::string_view text);

// Reads a T out of a JsonValue, consuming it. Errors carry no position.
template <class T, class Kind = codec::kind_of<T>>
std::expected<T, CodecError> decode_json_value(JsonValue value) {
  try {
    codec::ValueReader reader(value);
    T out{};
    Kind::read(reader, out);
    return out;
  } catch (CodecError& e) {
    return std::unexpected(std::move(e));
  }
}

// Compact text: no whitespace anywhere.
template <class T, class Kind = codec::kind_of<T>>
std::expected<std::string, CodecError> encode_json(const T& value) {
  try {
    std::string out;
    codec::CompactWriter writer(out);
    Kind::write(writer, value);
    return out;
  } catch (CodecError& e) {
    return std::unexpected(std::move(e));
  }
}

// Pretty text: one member or element per line, two spaces per level, no
// line break after the last closing bracket.
template <class T, class Kind = codec::kind_of<T>>
std::expected<std::string, CodecError> encode_json_pretty(const T& value) {
  try {
    std::string out;
    codec::PrettyWriter writer(out);
    Kind::write(writer, value);
    return out;
  } catch (CodecError& e) {
    return std::unexpected(std::move(e));
  }
}

// The value as a JsonValue; objects then list their members by key.
template <class T, class Kind = codec::kind_of<T>>
std::expected<JsonValue, CodecError> to_json_value(const T& value) {
  try {
    codec::ValueWriter writer;
    Kind::write(writer, value);
    return writer.take();
  } catch (CodecError& e) {
    return std::unexpected(std::move(e));
  }
}

}  // namespace vantrell::core

// The codec's entry points for one record type, declared in its header
// (VANTRELL_JSON_EXTERN) and instantiated in one source of the component that
// owns the type (VANTRELL_JSON_INSTANTIATE). Every other file then links the
// one copy instead of generating the whole record's reader and writer again;
// for the large records that is most of a file's compile time. Both are used
// at namespace scope in vantrell::core.
#define VANTRELL_JSON_ENTRY_POINTS(prefix, T)                                    \
  prefix std::expected<T, CodecError> decode_json<T>(std::string_view);          \
  prefix std::expected<T, CodecError> decode_json_from<T>(codec::ByteSource&);   \
  prefix std::expected<T, CodecError> decode_json_value<T>(JsonValue);           \
  prefix std::expected<std::string, CodecError> encode_json<T>(const T&);        \
  prefix std::expected<std::string, CodecError> encode_json_pretty<T>(const T&); \
  prefix std::expected<JsonValue, CodecError> to_json_value<T>(const T&)
#define VANTRELL_JSON_EXTERN(T) VANTRELL_JSON_ENTRY_POINTS(extern template, T)
#define VANTRELL_JSON_INSTANTIATE(T) VANTRELL_JSON_ENTRY_POINTS(template, T)
